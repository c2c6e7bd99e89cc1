#include "issue/article_module.hpp"

#include "screen/console.hpp"

namespace qm {

void BuildLineTable(const std::string_view* content, ArticleLine** table, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i)
    table[i] = static_cast<ArticleLine*>(AllocBlock(sizeof(ArticleLine)));
  for (uint16_t i = 0; i < count; ++i) {
    ArticleLine& line = *table[i];
    if (content[i].empty()) {
      line.length = 0;
    } else {
      line.length =
          static_cast<uint8_t>(content[i].size() < LineCapacity ? content[i].size() : LineCapacity);
      CopyBytes(content[i].data(), line.chars, line.length);
    }
  }
}

}  // namespace qm
