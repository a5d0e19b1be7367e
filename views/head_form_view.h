// The header page: the chunk's 12 header bytes, one field per line, in hexadecimal.
#pragma once

#include <string>

#include "views/page.h"

namespace veskor::views {

class HeadFormView final : public FormPage {
 public:
  HeadFormView();

  void FillHeaderPage();
  void ClearHeaderPage();

  const chunk::ChunkHeader* header = nullptr;
  // What the chunk was unwrapped from, in the user's terms; empty for a plain chunk.
  std::string wrapping;
};

}  // namespace veskor::views
