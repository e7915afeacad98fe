/*
 * Turns a raw font file into a KVT one under the same name. run_maker loads the file, lets the
 * user edit four header values, and passes the header with the glyph bytes it calls for to
 * replace_file. Nothing is written until all four values are accepted, so input that ends early
 * leaves the file alone. Each outcome of the replacement has its own message, and only a completed
 * one gives status_done.
 */
#include "maker_run.h"

#include <string>
#include <vector>

#include "exit_status.h"
#include "font_format.h"
#include "value_editor.h"

namespace kvt {
namespace {

// "a", "a and b", "a, b and c".
std::string words_list(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  return text;
}

// What differs, beyond its content, between the font as it was and as the
// rewrite left it, in one line; "" where nothing does.
std::string rewrite_note(Machine& machine, const ReplaceResult& r, const std::string& shown_name) {
  std::string note;
  if (!r.owner_after.empty()) {
    note = shown_name + " now belongs to " + machine.shown_name(r.owner_after, Stream::errors) +
           " (it was " + machine.shown_name(r.owner_before, Stream::errors) + ")";
  }
  if (!r.not_kept.empty()) {
    // Each part opens the sentence with the file's name if it comes first and joins on otherwise,
    // as in "F now belongs to A (it was B), and could not keep C, and its 2 other hard links keep
    // the old contents".
    note += note.empty() ? shown_name : ", and";
    note += " could not keep " + machine.shown_name(words_list(r.not_kept), Stream::errors);
  }
  if (r.other_links > 0) {
    const std::string links =
        std::to_string(r.other_links) + " other hard link" + (r.other_links == 1 ? "" : "s");
    const char* keep = r.other_links == 1 ? " keeps" : " keep";
    note += note.empty() ? shown_name + " has " + links + ", which" + keep
                         : ", and its " + links + keep;
    note += " the old contents";
  }
  // The note ends its own line, so callers add at most a newline in front.
  return note.empty() ? "" : std::string(maker_tool.command) + ": " + note + "\n";
}

}  // namespace

// The extern declaration in the header gives this const object external linkage, and lets
// rewrite_note use it above its definition.
const ToolInfo maker_tool = {"KVTGEN", "kvtgen", "     Makes a KVT file", ".FNT", true};

int run_maker(Machine& machine) {
  std::optional<LoadedFile> file = load_file(machine, maker_tool);
  if (!file) return status_failed;

  FontHeader header;  // the starting values, edited in place
  struct Prompt {
    const char* text;
    std::uint8_t* field;
  };
  // The prompts point into header, so each accepted value lands there directly and header must
  // stay in place while they are in use.
  const Prompt prompts[] = {{"\n\rWidth: ", &header.width},
                            {"\n\rHeight: ", &header.height},
                            {"\n\rNumber of characters: ", &header.char_count},
                            {"\n\rStarting character: ", &header.first_char}};
  const std::string shown_name = machine.shown_name(file->file_name, Stream::errors);
  for (const Prompt& p : prompts) {
    machine.console_write(p.text);
    // On false the field may already be changed, but only in header, which is dropped on return.
    if (!edit_value(machine, *p.field)) {
      machine.report_error("\n" + std::string(maker_tool.command) +
                           ": input ended before the last value was accepted; " + shown_name +
                           " is unchanged\n");
      return status_failed;
    }
  }

  // The buffer is zero-filled and holds every length a header can describe,
  // so a raw file shorter than the glyph data is padded with zero bytes.
  const std::size_t length = glyph_data_length(header);
  // Taken only now, because the header's bytes and the length both depend on the edited values.
  const auto head = header_bytes(header);
  // A view into the loaded buffer, not a copy, so file must live until replace_file returns. Raw
  // bytes past length do not reach the new file.
  std::span<const std::uint8_t> glyphs = file->buffer.bytes().first(length);
  const std::string ours = "\n" + std::string(maker_tool.command) + ": ";
  ReplaceResult r = machine.replace_file(head, glyphs);
  // Built before the switch because two outcomes use it: the plain success and the one that was
  // not flushed.
  const std::string note = rewrite_note(machine, r, shown_name);
  switch (r.status) {
    case ReplaceResult::Status::replaced:
      // After the last number, as the other messages are.
      if (!note.empty()) machine.report_error("\n" + note);
      break;
    case ReplaceResult::Status::unchanged:
      machine.report_error(ours + "cannot write " + shown_name + " (" +
                           machine.shown_name(r.error, Stream::errors) + "); it is unchanged\n");
      return status_failed;
    case ReplaceResult::Status::changed:
      machine.report_error(ours + shown_name +
                           " changed on disk after it was read; nothing was written, run again "
                           "to convert what it holds now\n");
      return status_failed;
    // The new font already has the name here, so the note applies as well, yet the status is a
    // failure because the change might not survive a crash.
    case ReplaceResult::Status::not_flushed:
      machine.report_error(ours + "cannot write " + shown_name + " (" +
                           machine.shown_name(r.error, Stream::errors) +
                           "); the new font is in place, but a crash soon could bring back the "
                           "old one\n" +
                           note);
      return status_failed;
  }
  return status_done;
}

}  // namespace kvt
