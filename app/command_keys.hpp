#pragma once
// Alt+letter for the window's commands. The buttons' texts are fixed, so the
// keys are not written into them with '&': each key is a shortcut of the
// window beside its button, named in the button's tool tip.

#include <QPushButton>
#include <initializer_list>

namespace krt::app {

struct CommandKey {
  QPushButton* button;
  Qt::Key key;  // pressed together with Alt
};

// Alt+key clicks the button while it is enabled and visible.
void AddCommandKeys(std::initializer_list<CommandKey> keys);

}  // namespace krt::app
