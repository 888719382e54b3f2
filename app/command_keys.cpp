/*
 * For each button and key, an Alt+key shortcut of the button's window is created; it clicks the
 * button, but only while the button is enabled and visible. The key's native name is added to the
 * button's tool tip and accessible description.
 */
#include "app/command_keys.hpp"

#include <QKeySequence>
#include <QShortcut>

namespace krt::app {

void AddCommandKeys(std::initializer_list<CommandKey> keys) {
  for (const CommandKey& entry : keys) {
    QPushButton* button = entry.button;
    const QKeySequence sequence(QKeyCombination(Qt::AltModifier, entry.key));
    // Owned by the button, so it lives as long as the command does.
    auto* shortcut = new QShortcut(sequence, button->window());
    shortcut->setParent(button);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
      // animateClick shows the press and emits clicked, so the command runs exactly as from a
      // mouse click.
      if (button->isEnabled() && button->isVisible()) button->animateClick();
    });
    const QString name = sequence.toString(QKeySequence::NativeText);
    button->setToolTip(button->text() + QStringLiteral(" (") + name + QLatin1Char(')'));
    button->setAccessibleDescription(name);
  }
}

}  // namespace krt::app
