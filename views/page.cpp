// The program-wide pointer to the loaded chunk's header.
#include "views/page.h"

#include "res/resources.h"

namespace veskor {

chunk::ChunkHeader* currentHeader = nullptr;

}  // namespace veskor

namespace veskor::views {

void AddListCommands(ui::Dialog& page, int listId, const std::function<void(int command)>* onCommand) {
  ui::ListControl& rows = page.list(listId);
  // The keys the menu shows are the window's (Ctrl+G, Ctrl+F) and the list's own (Ctrl+C).
  rows.AddContextCommand(res::ID_EDIT_GOTO, res::StringResource(res::IDS_CONTEXT_GO_TO), QStringLiteral("Ctrl+G"));
  rows.AddContextCommand(res::ID_EDIT_COPY, res::StringResource(res::IDS_CONTEXT_COPY), QStringLiteral("Ctrl+C"));
  rows.AddContextCommand(res::ID_EDIT_FIND, res::StringResource(res::IDS_CONTEXT_FIND), QStringLiteral("Ctrl+F"));
  for (const int command : {res::ID_EDIT_GOTO, res::ID_EDIT_FIND}) {
    page.On(command, ui::BN_CLICKED, [onCommand, command] {
      if (*onCommand) (*onCommand)(command);
    });
  }
  page.On(res::ID_EDIT_COPY, ui::BN_CLICKED, [&page, listId] { page.list(listId).CopySelectedRows(); });
}

}  // namespace veskor::views
