// The real main window on the scripted desktop, with its settings file in a
// folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "platform/ScriptedDesktop.h"
#include "util/IniFile.h"
#include "window/Dialogs.h"
#include "window/Unit1.h"

namespace lumivore {

class FormFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Each message the window would show is appended as "caption: text", so tests can check
    // messages without a modal box.
    SetMessageSinkForTesting([this](const QString& text, const QString& caption) {
      messages.push_back(caption + ": " + text);
    });
  }
  void TearDown() override {
    // The form is destroyed before the sink is cleared, so messages raised while it is torn down
    // still reach this fixture.
    form.reset();
    SetMessageSinkForTesting(nullptr);
  }

  QString exePath() const { return dir_.filePath("lumivore"); }
  QString iniPath() const { return dir_.filePath("lumivore.INI"); }

  void writeIni(const QByteArray& text) {
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QString iniValue(const char* section, const char* key) const {
    // Reads the file afresh on each call, so it sees what the window wrote on close; "?" shows
    // that the key is absent.
    return QString::fromStdString(IniFile(iniPath().toStdString()).ReadString(section, key, "?"));
  }
  QByteArray readIni() const {
    QFile f(iniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // Creates the window; `show` also runs its first show.
  TLumivoreForm& start(bool show = true) {
    // The window is given exePath, and tests expect its settings in iniPath in the same temporary
    // folder.
    form = std::make_unique<TLumivoreForm>(desktop, exePath());
    if (show) {
      form->show();
      // Lets the events queued by the first show run before the test goes on.
      QApplication::processEvents();
    }
    return *form;
  }
  void closeForm() {
    // Closing is what makes the window write its settings file, as the option tests check
    // afterwards.
    form->close();
    QApplication::processEvents();
  }

  QTemporaryDir dir_;
  ScriptedDesktop desktop;
  std::unique_ptr<TLumivoreForm> form;
  std::vector<QString> messages;
};

}  // namespace lumivore
