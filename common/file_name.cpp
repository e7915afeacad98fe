#include "file_name.h"

namespace kvt {
namespace {

// The first word of the tail, as typed; nothing when there is none.
std::optional<std::string> first_word(std::string_view tail) {
  std::size_t pos = 0;
  while (pos < tail.size() && (tail[pos] == ' ' || tail[pos] == '\0')) ++pos;
  if (pos == tail.size() || tail[pos] == '\r') return std::nullopt;
  std::size_t end = pos;
  while (end < tail.size() && tail[end] != '\r' && tail[end] != '\0' && tail[end] != ' ') ++end;
  return std::string(tail.substr(pos, end - pos));
}

// Only a three-letter extension counts as one; "A.B" still gets the default.
bool has_extension(const std::string& name) {
  return name.size() >= 4 && name[name.size() - 4] == '.';
}

}  // namespace

std::optional<std::string> parse_file_name(std::string_view tail,
                                           std::string_view default_extension) {
  std::optional<std::string> name = first_word(tail);
  if (!name) return std::nullopt;
  for (char& c : *name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (!has_extension(*name)) name->append(default_extension);
  return name;
}

std::optional<TypedName> typed_file_name(std::string_view tail,
                                         std::string_view default_extension) {
  std::optional<std::string> word = first_word(tail);
  if (!word) return std::nullopt;
  TypedName typed{std::move(*word), false};
  if (!has_extension(typed.name)) {
    typed.name.append(default_extension);
    typed.extension_added = true;
  }
  return typed;
}

}  // namespace kvt
