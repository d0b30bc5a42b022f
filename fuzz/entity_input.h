// The input format shared by the entity fuzz targets: a document and the
// texts of the entities it reaches, separated by NUL bytes.
//
// - An entity text may begin with a file name and the byte 0x04; a system
//   identifier whose last path component is that name reaches it, so a
//   corpus can hold a whole DTD of many files as it is written. A system
//   identifier "0" to "9" reaches the entity of that number, named or not.
// - 0x01 c TEMPLATE 0x02 in any text stands for TEMPLATE repeated 4 * (c + 1)
//   times (up to 1,024), with each 0x05 in it replaced by the number of the
//   copy: hundreds of declarations from a few bytes.
// - 0x03 in an entity text stands for the depth at which it is being read,
//   so that an entity can declare and reference a parameter entity of a new
//   name at each level and nest external entities tens of levels deep.
#ifndef VIREL_FUZZ_ENTITY_INPUT_H
#define VIREL_FUZZ_ENTITY_INPUT_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_input {

constexpr size_t kMaxParts = 64;
constexpr size_t kMaxExpanded = size_t{4} << 20;

struct Entity {
  std::string_view name;  // empty: reached by number only
  std::string text;       // repetitions expanded; 0x03 still in place
};

struct Input {
  std::string document;
  std::vector<Entity> entities;
};

// TEMPLATE repetitions expanded, within kMaxExpanded bytes in all.
inline std::string expandRepetitions(std::string_view text, size_t &budget) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t mark = text.find('\x01', at);
    if (mark == std::string_view::npos || mark + 1 >= text.size()) mark = text.size();
    size_t end = mark < text.size() ? text.find('\x02', mark + 2) : std::string_view::npos;
    if (end == std::string_view::npos) end = mark = text.size();
    size_t plain = std::min(mark - at, budget);
    out.append(text.substr(at, plain));
    budget -= plain;
    if (mark == text.size()) break;
    size_t copies = 4 * (static_cast<unsigned char>(text[mark + 1]) + 1);
    std::string_view tmpl = text.substr(mark + 2, end - mark - 2);
    for (size_t i = 0; i < copies && budget > 0; ++i) {
      std::string copy;
      for (char c : tmpl) {
        if (c == '\x05')
          copy += std::to_string(i);
        else
          copy += c;
      }
      if (copy.size() > budget) copy.resize(budget);
      budget -= copy.size();
      out += copy;
      if (copy.empty()) break;
    }
    at = end + 1;
  }
  return out;
}

inline Input split(std::string_view all) {
  Input in;
  size_t budget = kMaxExpanded;
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= all.size() && parts.size() < kMaxParts; ++i) {
    if (i == all.size() || all[i] == '\0') {
      parts.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  in.document = expandRepetitions(parts[0], budget);
  for (size_t k = 1; k < parts.size(); ++k) {
    Entity e;
    std::string_view text = parts[k];
    size_t named = text.find('\x04');
    if (named != std::string_view::npos && text.substr(0, named).find('/') == std::string::npos) {
      e.name = text.substr(0, named);
      text.remove_prefix(named + 1);
    }
    e.text = expandRepetitions(text, budget);
    in.entities.push_back(std::move(e));
  }
  return in;
}

// The entity that a system identifier reaches, or nullptr.
inline const Entity *resolve(const Input &in, const char *systemId) {
  if (!systemId) return nullptr;
  std::string_view id(systemId);
  if (id.size() == 1 && id[0] >= '0' && id[0] <= '9') {
    size_t k = static_cast<size_t>(id[0] - '0');
    return k < in.entities.size() ? &in.entities[k] : nullptr;
  }
  size_t slash = id.rfind('/');
  std::string_view last = slash == std::string_view::npos ? id : id.substr(slash + 1);
  if (last.empty()) return nullptr;
  for (const Entity &e : in.entities)
    if (e.name == last) return &e;
  return nullptr;
}

// The text of an entity read at a depth: each 0x03 becomes the depth.
inline std::string atDepth(const Entity &e, int depth) {
  if (e.text.find('\x03') == std::string::npos) return e.text;
  std::string out;
  std::string level = std::to_string(depth);
  for (char c : e.text) {
    if (c == '\x03')
      out += level;
    else
      out += c;
  }
  return out;
}

}  // namespace fuzz_input

#endif
