/*
 * Shows error boxes, or hands them to a function that tests install in place of the box.
 */
#include "window/Dialogs.h"

#include <QMessageBox>

namespace lumivore {

namespace {
// The static is built on first use and stays empty until a test installs a sink.
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}
}  // namespace

void ErrorBox(QWidget* parent, const QString& text, const QString& caption) {
  const QString shown = caption.isEmpty() ? QString::fromUtf8("エラー") : caption;
  if (Sink()) {
    Sink()(text, shown);
    return;
  }
  QMessageBox::critical(parent, shown, text);
}

void ApplicationErrorBox(const QString& text) { ErrorBox(nullptr, text, "Lumivore"); }

void SetMessageSinkForTesting(MessageSink sink) { Sink() = std::move(sink); }

}  // namespace lumivore
