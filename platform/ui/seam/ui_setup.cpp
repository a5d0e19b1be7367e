// The program's registered resources.
#include "platform/ui/seam/ui_setup.h"

#include <cassert>

namespace veskor::ui {
namespace {

// Held but not owned: the program's object must stay alive as long as menus or icons are looked
// up.
const ResourceProvider* provider = nullptr;

}  // namespace

void SetResourceProvider(const ResourceProvider* resources) { provider = resources; }

const MenuTemplate& MenuResource(int id) {
  assert(provider != nullptr && "resources are registered before the first dialog");
  return provider->Menu(id);
}

// With no provider registered the span is empty, the same answer as for a missing icon.
std::span<const unsigned char> IconResource(int id) {
  return provider != nullptr ? provider->IconPng(id) : std::span<const unsigned char>();
}

}  // namespace veskor::ui
