# Writes the C++ side of the wire contract: run as
#   cmake -DCONTRACT=contract/wire.json -DOUT=<header> -P contract/wire_header.cmake
# Every name becomes a constant of its own (so a misspelt use fails to
# compile) and every list an array (so tests can hold the code's output
# against the whole list). It refuses a contract whose names could not be
# spelt safely inside a C++ string or identifier.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED CONTRACT OR NOT DEFINED OUT)
  message(FATAL_ERROR "wire_header.cmake needs -DCONTRACT=<wire.json> and -DOUT=<header>")
endif()
file(READ "${CONTRACT}" json)

# A constant is named as the wire name itself, so a reader finds one by the
# other; only a name that is no identifier (an event's "scan:progress") is
# named by its member key instead. A C++ keyword or a name a system header
# defines as a macro (upper-case names: Windows' ERROR) is refused.
function(wire_identifier out text)
  if(NOT text MATCHES "^[A-Za-z][A-Za-z0-9_]*$")
    message(FATAL_ERROR "wire contract: \"${text}\" cannot be an identifier")
  endif()
  set(refused
      and and_eq asm auto bitand bitor bool break case catch char class compl concept const consteval constexpr
      constinit const_cast continue co_await co_return co_yield decltype default delete do double dynamic_cast
      else enum explicit export extern false float for friend goto if inline int long mutable namespace new
      noexcept not not_eq nullptr operator or or_eq private protected public register reinterpret_cast requires
      return short signed sizeof static static_assert static_cast struct switch template this thread_local throw
      true try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
      ERROR DELETE IN OUT OPTIONAL CONST NEAR FAR PASCAL ABSOLUTE RELATIVE TRANSPARENT OPAQUE INFINITE MAX_PATH
      TRUE FALSE NULL EOF)
  if(text IN_LIST refused)
    message(FATAL_ERROR "wire contract: \"${text}\" would clash with C++ or a system header's macro")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A limit's constant: "view_depth" -> VIEW_DEPTH, like the code's other
# constants.
function(wire_constant out text)
  wire_identifier(id "${text}")
  string(TOUPPER "${id}" id)
  set(${out} "${id}" PARENT_SCOPE)
endfunction()

# Wire names are plain text: no quote, backslash, control or non-ASCII
# character may reach a C++ literal.
function(wire_check_text text)
  if(NOT text MATCHES "^[A-Za-z0-9_:. -]+$")
    message(FATAL_ERROR "wire contract: \"${text}\" holds a character no wire name may hold")
  endif()
endfunction()

# A one-line comment from an "about" text; a backslash ending it would
# carry the comment on into the next line, the constant with it.
function(wire_comment out text)
  string(REPLACE "\n" " " text "${text}")
  string(REPLACE "\\" "/" text "${text}")
  set(${out} "// ${text}\n" PARENT_SCOPE)
endfunction()

set(text "#pragma once\n")
string(APPEND text "// Generated from contract/wire.json by contract/wire_header.cmake: edit the\n")
string(APPEND text "// contract, not this file. The page's module is generated from the same file.\n")
string(APPEND text "#include <array>\n#include <cstdint>\n#include <string_view>\n\n")
string(APPEND text "namespace quillmoor::wire {\n\n")

# A list of names: one constant per name in `namespace`, and the array `array`.
# `names` is the JSON array's member path.
function(wire_name_list namespace array)
  string(JSON count LENGTH "${json}" ${ARGN})
  set(body "namespace ${namespace} {\n")
  set(items "")
  set(seen "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" ${ARGN} ${i})
    wire_check_text("${name}")
    if(name IN_LIST seen)
      message(FATAL_ERROR "wire contract: \"${name}\" is listed twice in ${ARGN}")
    endif()
    list(APPEND seen "${name}")
    wire_identifier(id "${name}")
    string(APPEND body "inline constexpr char ${id}[] = \"${name}\";\n")
    list(APPEND items "${namespace}::${id}")
  endforeach()
  string(APPEND body "}  // namespace ${namespace}\n")
  list(JOIN items ", " joined)
  string(APPEND body "inline constexpr std::array<std::string_view, ${count}> ${array} = {${joined}};\n\n")
  set(text "${text}${body}" PARENT_SCOPE)
endfunction()

string(APPEND text "// The commands the page may call.\n")
wire_name_list(command COMMANDS commands)

# Events: the member's key names the constant, its value is the wire name.
string(APPEND text "// The events the page listens to.\nnamespace event {\n")
string(JSON count LENGTH "${json}" events)
math(EXPR last "${count} - 1")
set(items "")
foreach(i RANGE ${last})
  string(JSON key MEMBER "${json}" events ${i})
  string(JSON name GET "${json}" events "${key}")
  wire_check_text("${name}")
  wire_identifier(id "${key}")
  string(APPEND text "inline constexpr char ${id}[] = \"${name}\";\n")
  list(APPEND items "event::${id}")
endforeach()
list(JOIN items ", " joined)
string(APPEND text "}  // namespace event\n")
string(APPEND text "inline constexpr std::array<std::string_view, ${count}> EVENTS = {${joined}};\n\n")

# Records: the keys of each JSON object the core writes, in the order written.
string(APPEND text "// The keys of each record the core writes, in the order it writes them.\n")
string(JSON count LENGTH "${json}" records)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON record MEMBER "${json}" records ${i})
  wire_constant(id "${record}")
  wire_name_list("key::${record}" "${id}_KEYS" records "${record}")
endforeach()

# Error codes: the text a failure begins with. A code with a detail is
# followed by a colon, which the constant includes, so that writing the
# constant and then the detail gives the contract's spelling.
string(APPEND text "// The codes a failure's text begins with.\nnamespace error_code {\n")
string(JSON count LENGTH "${json}" error_codes)
math(EXPR last "${count} - 1")
set(entries "")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" error_codes ${i} name)
  string(JSON about GET "${json}" error_codes ${i} about)
  string(JSON detail ERROR_VARIABLE no_detail GET "${json}" error_codes ${i} detail)
  string(JSON shown ERROR_VARIABLE shown_default GET "${json}" error_codes ${i} shown)
  if(shown_default)
    set(shown ON)
  endif()
  wire_check_text("${name}")
  wire_identifier(id "${name}")
  wire_comment(line "${about}")
  string(APPEND text "${line}")
  if(no_detail)
    string(APPEND text "inline constexpr char ${id}[] = \"${name}\";\n")
    set(has_detail false)
  else()
    wire_comment(line "Followed by ${detail}.")
    string(APPEND text "${line}inline constexpr char ${id}[] = \"${name}:\";\n")
    set(has_detail true)
  endif()
  if(shown)
    set(shown true)
  else()
    set(shown false)
  endif()
  list(APPEND entries "    {error_code::${id}, ${has_detail}, ${shown}}")
endforeach()
string(APPEND text "}  // namespace error_code\n\n")
string(APPEND text "struct ErrorCodeEntry {\n")
string(APPEND text "  // What a failure with this code begins with.\n  std::string_view prefix;\n")
string(APPEND text "  // Whether a detail follows the prefix.\n  bool has_detail;\n")
string(APPEND text "  // Whether the page shows a message of its own for it.\n  bool shown;\n};\n")
list(JOIN entries ",\n" joined)
string(APPEND text "inline constexpr std::array<ErrorCodeEntry, ${count}> ERROR_CODES = {{\n${joined}}};\n\n")

string(APPEND text "// What a view's sizes count: the files' length or their space on disk.\n")
wire_name_list(measure MEASURES measures)
string(APPEND text "// The envelope of each message a window host is posted.\n")
wire_name_list(envelope_kind ENVELOPE_KINDS envelope_kinds)
string(APPEND text "// Window operations that answer with a value, and those that answer null.\n")
wire_name_list(window_query WINDOW_QUERIES window_queries)
wire_name_list(window_action WINDOW_ACTIONS window_actions)
string(APPEND text "// The edges and corners a window is resized by.\n")
wire_name_list(resize_direction RESIZE_DIRECTIONS resize_directions)
string(APPEND text "// The native dialogs, and the levels of a message dialog.\n")
wire_name_list(dialog_type DIALOG_TYPES dialog_types)
wire_name_list(message_level MESSAGE_LEVELS message_levels)

# Limits: a whole number is a std::uint32_t, anything else a double.
string(APPEND text "// The limits both sides rely on.\nnamespace limit {\n")
string(JSON count LENGTH "${json}" limits)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON key MEMBER "${json}" limits ${i})
  string(JSON value GET "${json}" limits "${key}" value)
  string(JSON about GET "${json}" limits "${key}" about)
  wire_constant(id "${key}")
  wire_comment(line "${about}")
  if(value MATCHES "^[0-9]+$")
    string(APPEND text "${line}inline constexpr std::uint32_t ${id} = ${value};\n")
  elseif(value MATCHES "^[0-9]+\\.[0-9]+$")
    string(APPEND text "${line}inline constexpr double ${id} = ${value};\n")
  else()
    message(FATAL_ERROR "wire contract: limit ${key} is not a number (${value})")
  endif()
endforeach()
string(APPEND text "}  // namespace limit\n\n}  // namespace quillmoor::wire\n")

file(WRITE "${OUT}" "${text}")
