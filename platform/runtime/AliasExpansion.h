// The size a YAML text takes once its aliases are expanded, counted before the text is loaded.
//
// An alias (`*db`, also under the merge key `<<: *db`) stands for the whole node its anchor names,
// and a reader that walks the loaded nodes walks that node again at each alias: a chain of
// mappings each merging the one before twice is 54 KB of text and 2^30 mappings to walk. The
// count runs over the parser's events, without building nodes, with every size held at the
// bound, so it costs no more than the parse however far the aliases would expand.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace FLQ {

struct AliasExpansionExcess {
  int line;                  // 1-based line of the alias that went past the bound
  std::size_t nodes_before;  // nodes its aliases expanded to before that one
};

// Counts the nodes (scalars, mappings, sequences) that the aliases of the first document of
// `yaml_text` expand to, each alias counting every node under its anchor, aliases in it included.
// Returns the alias at which the count passes `max_nodes`, or nothing. An alias of a node still
// open (a mapping that names itself) counts as one node: the reader refuses it. Throws
// YAML::Exception for text that is no YAML.
std::optional<AliasExpansionExcess> aliasExpansionExcess(const std::string& yaml_text,
                                                         std::size_t max_nodes);

}  // namespace FLQ
