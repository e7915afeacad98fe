// Every service the tools take from the machine: the console, the keyboard,
// the command line, the files, the work buffer and the screen. The program
// logic reaches the system only through this interface; real_machine/real_machine.h
// is the real machine, tests/support/scripted_machine.h the one tests drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screen.h"
#include "work_buffer.h"

namespace kvt {

// Scan codes the tools tell apart. Every other key has a scan code that is
// none of these.
namespace scan {
inline constexpr std::uint8_t escape = 0x01;
inline constexpr std::uint8_t enter = 0x1C;
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t other = 0x00;
}  // namespace scan

struct Key {
  std::uint8_t scan_code = scan::other;
  std::uint8_t char_code = 0;
  bool operator==(const Key&) const = default;
};

// The file a tool asks for: the name as the messages show it and as it was
// typed, and what the tool will do with the file.
struct FileRequest {
  std::string file_name;         // upper-cased, the default extension added where it was
  std::string typed;             // the same name in the letters the user typed
  bool extension_added = false;  // the default extension (in capitals) ends both names
  bool for_rewrite = false;      // the maker: a regular file, held until it is replaced
};

// The outcome of reading a file into the work buffer.
struct LoadResult {
  enum class Status {
    loaded,
    not_found,    // missing, a folder, or not open to reading and writing
    read_failed,  // opened, but reading it failed
    ambiguous,    // several names match regardless of case, none exactly
    not_regular,  // a pipe or a device, which cannot be rewritten
    locked,       // another maker is rewriting it
  };
  Status status = Status::not_found;
  std::string real_name;             // the name on disk the request found
  std::size_t size = 0;              // bytes the file supplied (at most the buffer's size)
  std::string error;                 // the system's reason, for read_failed
  std::vector<std::string> matches;  // the names that match, for ambiguous
  // For loaded: what killed or refused runs left beside the file that
  // could not be removed, each as "PATH (reason)".
  std::vector<std::string> leftovers;
};

// The outcome of replacing a file.
struct ReplaceResult {
  enum class Status {
    replaced,     // the new content is in place and on disk
    unchanged,    // a step failed before the new file took the name
    changed,      // the file is no longer what was read; nothing was written
    not_flushed,  // the new content is in place, but may not survive a crash
  };
  ReplaceResult() = default;
  ReplaceResult(Status s, std::string reason) : status(s), error(std::move(reason)) {}

  Status status = Status::replaced;
  std::string error;  // the system's reason, for unchanged and not_flushed
  // Where the new content is in place, what differs from the old file
  // beyond its content: the owner and group ("user:group", both empty
  // where they are the same), and the old file's other names (hard
  // links), which keep the old content.
  std::string owner_before;
  std::string owner_after;
  // What the old file had that the new one could not keep (its access
  // control list, an extended attribute, permission bits), each in words.
  std::vector<std::string> not_kept;
  unsigned long other_links = 0;
};

// Where a text goes: the console (console_write) or our own diagnostics
// (report_error).
enum class Stream { console, errors };

namespace video_mode {
inline constexpr std::uint8_t text = 0x03;
inline constexpr std::uint8_t graphics = 0x13;
}  // namespace video_mode

class Machine {
 public:
  virtual ~Machine() = default;

  // The program's arguments as one line of text, words joined by single spaces.
  virtual std::string command_tail() = 0;

  // Writes the bytes to the console exactly as given, in order.
  virtual void console_write(std::string_view bytes) = 0;

  // A diagnostic of our own, for failures the console texts do not cover.
  virtual void report_error(std::string_view text) = 0;

  // A file name as it is to be written to stream: its bytes unchanged,
  // except where the stream is a terminal, which would act on the control
  // bytes in it; there they show in a visible, escaped form.
  virtual std::string shown_name(std::string_view name, Stream stream) {
    (void)stream;
    return std::string(name);
  }

  // Waits for one key press. Console output is flushed and the screen shown
  // before the wait. Returns nothing once input has ended; never blocks then.
  virtual std::optional<Key> read_key() = 0;

  // Zero-filled memory for the work buffer, or an empty buffer when there is none.
  virtual WorkBuffer allocate_work_buffer(std::size_t size) = 0;

  // Finds the file regardless of case, makes sure it may be read and written
  // (a file that may only be read is not found) and reads its first bytes
  // into the buffer, never writing to it. A file for rewriting stays held
  // until replace_file: no other maker may take it meanwhile, and what a
  // killed maker left beside it is removed. The buffer must stay as it is
  // until replace_file, which compares the file with it.
  virtual LoadResult read_file(const FileRequest& request, std::span<std::uint8_t> buffer) = 0;

  // Replaces the file that read_file read for rewriting by the header
  // followed by the data, all or nothing: unless the result says the new
  // content is in place, the old file is left exactly as it was.
  virtual ReplaceResult replace_file(std::span<const std::uint8_t> header,
                                     std::span<const std::uint8_t> data) = 0;

  // Mode 0x13 shows the screen, cleared to colour 0; mode 0x03 returns to text.
  virtual void set_video_mode(std::uint8_t mode) = 0;
  virtual Screen& screen() = 0;
};

}  // namespace kvt
