// The thirteen article modules as the rest of the program sees them: each
// one's line count, its LineTable (entry i of the table is lines[i - 1])
// and its start-up step. The modules themselves are generated at build
// time from issue/article_NN.txt.
#pragma once

#include <cstdint>

#include "issue/article_line.hpp"

#define QM_ARTICLE_MODULE(name, count)  \
  namespace qm::name {                  \
  constexpr uint16_t LineCount = count; \
  extern LineTable<LineCount> lines;    \
  void BuildArticle();                  \
  }

QM_ARTICLE_MODULE(article01, 127)
QM_ARTICLE_MODULE(article02, 69)
QM_ARTICLE_MODULE(article03, 594)
QM_ARTICLE_MODULE(article04, 302)
QM_ARTICLE_MODULE(article05, 254)
QM_ARTICLE_MODULE(article06, 323)
QM_ARTICLE_MODULE(article07, 130)
QM_ARTICLE_MODULE(article08, 106)
QM_ARTICLE_MODULE(article09, 105)
QM_ARTICLE_MODULE(article10, 99)
QM_ARTICLE_MODULE(article11, 172)
QM_ARTICLE_MODULE(article12, 155)
QM_ARTICLE_MODULE(article13, 110)

#undef QM_ARTICLE_MODULE
