// What the report's tests share: a well-formedness check of XML (the SVGs), the local
// links and images of an HTML page, and which algorithms an SVG draws a curve of.
#pragma once

#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fringe::test {

// Empty when `text` is well-formed XML as the report writes it (a declaration, elements
// with quoted attributes, text with the five entities or numeric ones, one root); otherwise
// what is wrong first.
inline std::string xml_fault(const std::string& text) {
  std::vector<std::string> open;
  std::size_t i = 0;
  int roots = 0;
  const auto entity_ok = [&](std::size_t at) {
    static const std::regex entity("&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);");
    return std::regex_search(text.begin() + static_cast<long>(at),
                             text.begin() + static_cast<long>(std::min(text.size(), at + 12)),
                             entity, std::regex_constants::match_continuous);
  };
  while (i < text.size()) {
    if (text[i] == '&') {
      if (!entity_ok(i)) return "a bad entity at " + std::to_string(i);
      ++i;
      continue;
    }
    if (text[i] != '<') {
      if (open.empty() && !std::isspace(static_cast<unsigned char>(text[i])))
        return "text outside the root at " + std::to_string(i);
      ++i;
      continue;
    }
    if (text.compare(i, 5, "<?xml") == 0) {
      if (i != 0) return "a declaration not at the start";
      const std::size_t end = text.find("?>", i);
      if (end == std::string::npos) return "an unclosed declaration";
      i = end + 2;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      const std::size_t end = text.find("-->", i);
      if (end == std::string::npos) return "an unclosed comment";
      i = end + 3;
      continue;
    }
    const std::size_t end = text.find('>', i);
    if (end == std::string::npos) return "an unclosed tag at " + std::to_string(i);
    std::string tag = text.substr(i + 1, end - i - 1);
    i = end + 1;
    if (!tag.empty() && tag[0] == '/') {
      const std::string name = tag.substr(1);
      if (open.empty() || open.back() != name) return "</" + name + "> closes nothing open";
      open.pop_back();
      continue;
    }
    const bool empty = !tag.empty() && tag.back() == '/';
    if (empty) tag.pop_back();
    std::size_t k = 0;
    while (k < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[k])) || tag[k] == '-' ||
                              tag[k] == ':' || tag[k] == '_'))
      ++k;
    const std::string name = tag.substr(0, k);
    if (name.empty()) return "a tag without a name at " + std::to_string(i);
    static const std::regex attributes(R"re((\s+[A-Za-z_:][-A-Za-z0-9_:.]*="[^"<]*")*\s*)re");
    if (!std::regex_match(tag.substr(k), attributes))
      return "malformed attributes in <" + name + ">";
    std::set<std::string> seen;
    static const std::regex attribute(R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)=")re");
    const std::string rest = tag.substr(k);
    for (auto m = std::sregex_iterator(rest.begin(), rest.end(), attribute);
         m != std::sregex_iterator(); ++m) {
      if (!seen.insert((*m)[1]).second) return "attribute " + (*m)[1].str() + " twice";
    }
    if (open.empty()) ++roots;
    if (!empty) open.push_back(name);
  }
  if (!open.empty()) return "<" + open.back() + "> never closed";
  if (roots != 1) return std::to_string(roots) + " root elements";
  return {};
}

// The first group of every match of `pattern` in `text`, in order.
inline std::vector<std::string> captures(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  std::vector<std::string> out;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), re); m != std::sregex_iterator();
       ++m)
    out.push_back((*m)[1]);
  return out;
}

// The algorithms an SVG draws a curve of (a path of class "curve" with points).
inline std::set<std::string> curves_of(const std::string& svg) {
  const auto names =
      captures(svg, R"re(<path class="curve" data-algorithm="([^"]*)" d="M[^"]+")re");
  return {names.begin(), names.end()};
}

// The algorithms an SVG's legend names.
inline std::set<std::string> legend_of(const std::string& svg) {
  const auto names = captures(svg, R"re(<text class="legend-entry" data-algorithm="([^"]*)")re");
  return {names.begin(), names.end()};
}

// Every src="..." and href="..." of an HTML page, as written.
inline std::vector<std::string> references_of(const std::string& html) {
  return captures(html, R"re((?:src|href)="([^"]*)")re");
}

// The ids of an HTML page.
inline std::set<std::string> ids_of(const std::string& html) {
  const auto ids = captures(html, R"re(id="([^"]*)")re");
  return {ids.begin(), ids.end()};
}

}  // namespace fringe::test
