// What the dialog model needs from the program: its menus and icons, registered once before
// the first dialog is made.
#pragma once

#include <span>

#include "platform/ui/dialog_template.h"

namespace veskor::ui {

class ResourceProvider {
 public:
  virtual const MenuTemplate& Menu(int id) const = 0;
  // The icon as a PNG file's bytes; empty when there is none.
  virtual std::span<const unsigned char> IconPng(int id) const = 0;

 protected:
  ~ResourceProvider() = default;
};

void SetResourceProvider(const ResourceProvider* provider);
const MenuTemplate& MenuResource(int id);
std::span<const unsigned char> IconResource(int id);

}  // namespace veskor::ui
