// Windows: the item goes to the Recycle Bin through the shell's file
// operation object with the recycle option, without any dialog of its own
// (the page has already asked). Runs on a blocking worker thread in a
// single-threaded COM apartment of its own for the one operation.
// windows.h (through the handles) must come before the shell headers.
#include "core/views/win_handles_win.hpp"
#include "core/base/error_codes.hpp"
#include <shellapi.h>
#include <shobjidl.h>

#include "core/views/hresult_error.hpp"
#include "core/views/recycle.hpp"

namespace quillmoor {
namespace {

// No progress dialog, no questions, no error dialogs (failures come back as
// HRESULTs), to the Recycle Bin, stop at the first failure.
constexpr DWORD RECYCLE_FLAGS =
    FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE;
static_assert(RECYCLE_FLAGS == 0x180414, "exactly the five recycle flags");

CommandError failure(HRESULT hr) { return error_from_hresult(static_cast<std::uint32_t>(hr)); }

}  // namespace

std::optional<CommandError> recycle_path(const std::string& path) {
  // Declared in this order so they go in reverse: the item, then the
  // operation, then the apartment.
  win::ComApartment apartment;
  win::ComPtr<IFileOperation> operation;
  win::ComPtr<IShellItem> item;

  HRESULT hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation, operation.out());
  if (FAILED(hr)) return failure(hr);
  if (!operation) return failure(S_OK);  // a success that delivered nothing
  hr = operation->SetOperationFlags(RECYCLE_FLAGS);
  if (FAILED(hr)) return failure(hr);

  const std::wstring wide_path = win::wide(path);
  hr = SHCreateItemFromParsingName(wide_path.c_str(), nullptr, IID_IShellItem, item.out());
  if (FAILED(hr)) return failure(hr);
  if (!item) return failure(S_OK);
  hr = operation->DeleteItem(item.get(), nullptr);
  if (FAILED(hr)) return failure(hr);
  hr = operation->PerformOperations();
  if (FAILED(hr)) return failure(hr);

  BOOL aborted = FALSE;
  hr = operation->GetAnyOperationsAborted(&aborted);
  if (FAILED(hr)) return failure(hr);
  if (aborted) return CommandError{error_code::CANCELLED};
  // The shell can report success for an item it could not move (a file held
  // open, for one): the item is still there.
  if (win::exists_following_links(wide_path)) return CommandError{error_code::BUSY};
  return std::nullopt;
}

}  // namespace quillmoor
