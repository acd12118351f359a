#pragma once
// What an item must still be for an action on it to go ahead: the kind the
// scan saw, or anything when the caller names a path itself.
namespace quillmoor {

enum class ItemKind : unsigned char {
  folder,    // a folder, not a link to one (nor a junction or mount point)
  file,      // anything but a folder or a link (what a scan counts as a file)
  any_kind,  // whatever it is; a link is taken as the link itself
};

}  // namespace quillmoor
