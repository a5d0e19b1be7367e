// The program-wide pointer to the loaded chunk's header.
#include "views/page.h"

namespace veskor {

chunk::ChunkHeader* currentHeader = nullptr;

}  // namespace veskor
