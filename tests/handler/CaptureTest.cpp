/*
 * Drives the main form's capture tool and working-image code against FormFixture's scripted
 * desktop, calling the form's handlers directly instead of sending real input. The Capture fixture
 * builds a capture in the order the form needs: a press on the wand, a pointer move, a Timer1Timer
 * tick that previews the window under the pointer, then a release that takes the picture. Each
 * test checks both sides: the form's fields and widgets, and what the desktop recorded (syncs,
 * sleeps, sounds played, the grab log). The WorkingImage tests cover undo depth, status text,
 * where the selection frame sits, and which editing actions are enabled for each pixel format.
 */
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include "tests/handler/FormFixture.h"

namespace lumivore {
namespace {

// Pure colours show where each checked pixel came from: a window's green fill, or the red marks
// and repaints laid over it.
constexpr Rgb kRed = MakeRgb(255, 0, 0);
constexpr Rgb kGreen = MakeRgb(0, 200, 0);

class Capture : public FormFixture {
 protected:
  // A window on the scripted desktop, painted in one colour.
  WindowId addWindow(const char* cls, const char* title, Rect r, Rgb colour) {
    desktop.fillScreen(r, colour);
    return desktop.addWindow(cls, title, r);
  }
  Rect mainWindowRect() const {
    const QRect g = form->frameGeometry();
    // QRect's right() and bottom() are inclusive, while Rect's right and bottom edges are
    // exclusive (a Rect from 100 to 400 is 300 wide), hence the +1.
    return Rect{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
  }
  // Targets are chosen through desktop.pointer; the local point is the same for every press and
  // release.
  void press(Qt::MouseButton b = Qt::LeftButton) {
    form->CapToolImgMouseDown(b, Qt::NoModifier, QPoint(10, 10));
  }
  void release(Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier) {
    form->CapToolImgMouseUp(b, m, QPoint(10, 10));
  }
  // Press on the wand, move to `p`, one tick, release.
  void captureAt(Point p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    // Order matters: the tick after the pointer moves is what previews the window at p, before the
    // release takes the picture.
    press();
    desktop.pointer = p;
    form->Timer1Timer();
    release(Qt::LeftButton, m);
  }
  // HideDecision counts on a capture that keeps the form on screen making no sync, so any sync is
  // read as the form having been hidden.
  bool hidTheWindow() const { return desktop.syncs > 0; }
};

TEST_F(Capture, Release_GrabsTheTargetIntoTheWorkingImage) {
  start();
  addWindow("XTerm", "shell", Rect{100, 100, 400, 300}, kGreen);
  desktop.fillScreen(Rect{100, 100, 110, 110}, kRed);
  captureAt(Point{200, 200});
  TLumivoreForm& f = *form;
  // The window spans 100..400 × 100..300, so the picture is 300 × 200. The red square at its
  // top-left covers image pixels 0..9, so (0,0) is red and (10,10) is the first green one.
  ASSERT_EQ(f.FWorkImage.width(), 300);
  ASSERT_EQ(f.FWorkImage.height(), 200);
  EXPECT_EQ(f.FWorkImage.format(), PixelFormat::Bgr24);
  EXPECT_EQ(f.FWorkImage.pixel(0, 0), kRed);
  EXPECT_EQ(f.FWorkImage.pixel(10, 10), kGreen);
  EXPECT_EQ(f.ClsNamEdit->text(), "XTerm");
  EXPECT_EQ(f.WndTxtEdit->text(), "shell");
  // The width is padded to four characters after the label and the height to three after the
  // multiplication sign: " 300" and "200".
  EXPECT_EQ(f.StatusBar1->text(), QString::fromUtf8("画像サイズ:  300 \u00d7 200 "));
  EXPECT_FALSE(f.FCapturing);
  // MrkImageList[1] is the image shown after a release; index 0 shows after a press and index 2
  // during a Ctrl delay.
  EXPECT_EQ(f.CapToolImg->pixmap().toImage(), f.MrkImageList[1].toImage());
  // The copy and save buttons light up on the next tick.
  EXPECT_FALSE(f.CopyBtn->isEnabled());
  f.Timer1Timer();
  EXPECT_TRUE(f.CopyBtn->isEnabled());
  EXPECT_TRUE(f.SaveBtn->isEnabled());
}

TEST_F(Capture, Release_PutsThePointerBesideTheToolBar) {
  start();
  addWindow("XTerm", "shell", Rect{100, 100, 400, 300}, kGreen);
  captureAt(Point{200, 200});
  // ToolBar1 is 103 pixels wide here, so the pointer is expected 16 pixels to its right and 21
  // down, in ToolPanel's coordinates mapped to the screen.
  const QPoint expected = form->ToolPanel->mapToGlobal(QPoint(103 + 16, 21));
  EXPECT_EQ(form->ToolBar1->width(), 103);
  EXPECT_EQ(desktop.pointer, (Point{expected.x(), expected.y()}));
}

// One row of the hide table: where the target lies, whether covered windows can be read, and
// whether the form must leave the screen.
struct HideCase {
  const char* name;
  // Where the target lies relative to the main window.
  enum Place { Elsewhere, PartlyUnder, Inside, WholeWindow } place;
  // The platform reads windows' own pixels, covered or not.
  bool coveredRead;
  // Expected: the form was hidden and waited FHideWait exactly once.
  bool hides;
};

class HideDecision : public Capture, public ::testing::WithParamInterface<HideCase> {};

TEST_P(HideDecision, HidesUnlessTheTargetLiesWhollyInsideTheMainWindowOrIsReadCovered) {
  start();
  desktop.coveredWindowsRead = GetParam().coveredRead;
  // mainWindowRect includes the frame, so the WholeWindow target also covers the title bar, which
  // is what the TitleBar case is named for.
  const Rect m = mainWindowRect();
  Rect target;
  switch (GetParam().place) {
    case HideCase::Elsewhere:
      target = Rect{0, 0, 100, 100};
      break;
    case HideCase::PartlyUnder:
      // Straddles the form's left edge: 50 pixels outside it and 50 inside.
      target = Rect{m.left - 50, m.top + 10, m.left + 50, m.top + 60};
      break;
    case HideCase::Inside:
      target = Rect{m.left + 5, m.top + 30, m.left + 60, m.top + 50};
      break;
    case HideCase::WholeWindow:
      target = m;
      break;
  }
  // No other sleep uses this value, so counting sleeps of 250 ms counts the hide waits.
  form->FHideWait = 250;
  addWindow("Target", "t", target, kGreen);
  press();
  desktop.pointer = Point{target.left + 2, target.top + 2};
  form->Timer1Timer();
  // Repainted after the last preview: a picture taken at the release shows it.
  desktop.fillScreen(target, kRed);
  release();
  EXPECT_EQ(hidTheWindow(), GetParam().hides);
  EXPECT_EQ(std::count(desktop.sleeps.begin(), desktop.sleeps.end(), 250),
            GetParam().hides ? 1 : 0);
  // Hidden or not, the form must be back on screen when the release returns.
  EXPECT_TRUE(form->isVisible());
  ASSERT_EQ(form->FWorkImage.width(), target.width());
  // The red repaint must reach the picture when the form stepped aside or covered windows are
  // read; in the other cases the pixel is left unchecked.
  if (GetParam().hides || GetParam().coveredRead) EXPECT_EQ(form->FWorkImage.pixel(1, 1), kRed);
}

// The case's name becomes the test's parameter suffix instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Capture, HideDecision,
    ::testing::Values(HideCase{"Elsewhere", HideCase::Elsewhere, false, true},
                      HideCase{"PartlyUnder", HideCase::PartlyUnder, false, true},
                      HideCase{"Inside", HideCase::Inside, false, false},
                      HideCase{"TitleBar", HideCase::WholeWindow, false, false},
                      HideCase{"ElsewhereReadCovered", HideCase::Elsewhere, true, false},
                      HideCase{"PartlyUnderReadCovered", HideCase::PartlyUnder, true, false},
                      HideCase{"InsideReadCovered", HideCase::Inside, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Capture, CtrlRelease_WaitsCaptureWaitAndTakesTheWindowUnderThePointerThen) {
  struct Case {
    int captureWait;
    Qt::KeyboardModifiers mods;
    bool waits;
  };
  // A Ctrl release waits FCaptureWait ms only when that value is positive: 3000 waits once, 0 and
  // -5 do not, and without Ctrl no wait happens.
  for (const Case& c : {Case{3000, Qt::ControlModifier, true}, Case{0, Qt::ControlModifier, false},
                        Case{-5, Qt::ControlModifier, false}, Case{3000, Qt::NoModifier, false}}) {
    // Each case starts from a fresh desktop, and the form is destroyed at the end of the loop
    // before the next start().
    desktop = ScriptedDesktop();
    start();
    addWindow("First", "a", Rect{0, 0, 100, 100}, kGreen);
    form->FCaptureWait = c.captureWait;
    captureAt(Point{50, 50}, c.mods);
    EXPECT_EQ(std::count(desktop.sleeps.begin(), desktop.sleeps.end(), 3000), c.waits ? 1 : 0)
        << c.captureWait;
    EXPECT_EQ(form->ClsNamEdit->text(), "First");
    form.reset();
  }
}

TEST_F(Capture, CtrlRelease_DuringTheDelay_ThePointerIsTheUsersAndTheStopwatchShows) {
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    SCOPED_TRACE(button == Qt::LeftButton ? "left" : "right");
    desktop = ScriptedDesktop();
    start();
    addWindow("Target", "t", Rect{0, 0, 100, 100}, kGreen);
    form->FCaptureWait = 3000;
    press();
    desktop.pointer = Point{50, 50};
    form->Timer1Timer();
    ASSERT_EQ(QWidget::mouseGrabber(), form->CapToolImg);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    int waits = 0;
    // Runs inside the 3000 ms sleep, so these checks see the state the user has during the delay,
    // not after it.
    desktop.whileSleeping = [&](int ms) {
      if (ms != 3000) return;
      ++waits;
      // No grab and no wand: clicks, menus and tooltips reach the target.
      EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
      EXPECT_EQ(QApplication::overrideCursor(), nullptr);
      EXPECT_GT(desktop.syncs, 0) << "the ungrab may still wait in the output buffer";
      EXPECT_EQ(form->CapToolImg->pixmap().toImage(), form->MrkImageList[2].toImage());
    };
    // With Ctrl held, either button starts the delay; waits counts the 3000 ms sleeps the callback
    // saw.
    release(button, Qt::ControlModifier);
    EXPECT_EQ(waits, 1);
    // The callback holds waits by reference; clearing it here keeps the desktop from calling into
    // a local that is about to go out of scope.
    desktop.whileSleeping = nullptr;
    if (button == Qt::RightButton) {
      // Capture mode goes on, and the left release is still reported here.
      EXPECT_TRUE(form->FCapturing);
      EXPECT_EQ(QWidget::mouseGrabber(), form->CapToolImg);
      EXPECT_NE(QApplication::overrideCursor(), nullptr);
      release();
    }
    EXPECT_FALSE(form->FCapturing);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form->ClsNamEdit->text(), "Target");
    form.reset();
  }
}

TEST_F(Capture, RightButton_NeitherStartsNorEndsCapture) {
  start();
  press(Qt::RightButton);
  EXPECT_FALSE(form->FCapturing);
  press();
  ASSERT_TRUE(form->FCapturing);
  // A press while capturing is ignored; another button's release keeps capture on.
  press();
  release(Qt::RightButton);
  EXPECT_TRUE(form->FCapturing);
  release();
  EXPECT_FALSE(form->FCapturing);
}

TEST_F(Capture, GrabMemory_IsKeptWhileDraggingAndLetGoOnceThePictureIsTaken) {
  start();
  addWindow("A", "a", Rect{0, 0, 50, 40}, kGreen);
  addWindow("B", "b", Rect{60, 0, 90, 30}, kRed);
  press();
  // Targets are A, B, then A again; B spans 60..90 × 0..30, hence "grab 30x30".
  for (Point p : {Point{5, 5}, Point{70, 5}, Point{6, 6}}) {
    desktop.pointer = p;
    form->Timer1Timer();
  }
  // Each new target was grabbed into the same memory; none was let go.
  EXPECT_EQ(desktop.screenLog,
            (std::vector<std::string>{"grab 50x40", "grab 30x30", "grab 50x40"}));
  release();
  ASSERT_FALSE(form->FWorkImage.empty());
  ASSERT_FALSE(desktop.screenLog.empty());
  // After the release the memory is let go exactly once, and that is the last entry in the log.
  EXPECT_EQ(desktop.screenLog.back(), "release");
  EXPECT_EQ(std::count(desktop.screenLog.begin(), desktop.screenLog.end(), "release"), 1);
}

TEST_F(Capture, Press_EmptiesThePictureButKeepsTheUndoHistory) {
  start();
  addWindow("A", "a", Rect{0, 0, 50, 40}, kGreen);
  captureAt(Point{5, 5});
  // One snapshot goes on the undo list after the capture; the press that follows must leave it
  // there.
  form->PushUndo();
  press();
  EXPECT_TRUE(form->FWorkImage.empty());
  EXPECT_EQ(form->FUndoList.size(), 1);
  EXPECT_EQ(form->StatusBar1->text(), "");
  EXPECT_EQ(form->CapToolImg->pixmap().toImage(), form->MrkImageList[0].toImage());
}

TEST_F(Capture, Tick_PreviewsEachNewTargetAndPlaysTheChangeSoundOncePerChange) {
  start();
  addWindow("A", "first", Rect{0, 0, 100, 100}, kGreen);
  addWindow("B", "second", Rect{200, 0, 300, 50}, kRed);
  form->FChgSound = "/snd/change.wav";
  press();
  // The targets seen are A, A, B, B, A. Counting the first, that is three changes and so three
  // sounds; the repeat ticks over the same window play none.
  for (Point p : {Point{10, 10}, Point{20, 20}, Point{250, 10}, Point{260, 20}, Point{10, 10}}) {
    desktop.pointer = p;
    form->Timer1Timer();
  }
  EXPECT_EQ(desktop.soundsPlayed.size(), 3u);
  EXPECT_EQ(form->ClsNamEdit->text(), "A");
  // Ending over A, the preview is A's 100 pixel wide green image.
  EXPECT_EQ(form->FViewBitmap.width(), 100);
  EXPECT_EQ(form->FViewBitmap.pixel(5, 5), kGreen);
}

TEST_F(Capture, PixelColourTexts_ForPureRed) {
  struct Case {
    int format;
    const char* text;
  };
  start();
  desktop.fillScreen(Rect{0, 0, 10, 10}, kRed);
  press();
  desktop.pointer = Point{5, 5};
  // For pure red, format 1 is a right-aligned decimal triplet, format 2 prints the raw value with
  // red in its low byte (0x000000ff), format 3 is #rrggbb, and format 4 shows nothing.
  for (const Case& c :
       {Case{1, "255,  0,  0"}, Case{2, "0x000000ff"}, Case{3, "#ff0000"}, Case{4, ""}}) {
    form->FColValFmt = c.format;
    form->Timer1Timer();
    EXPECT_EQ(form->ColValEdit->text(), c.text) << c.format;
    // The colour panel follows the pixel whatever the text format is.
    EXPECT_EQ(form->ColPanel->palette().color(QPalette::Window), QColor(255, 0, 0));
  }
  // 0x00ff8000 holds red 0x00, green 0x80 and blue 0xff, so the triplet is "  0,128,255" and
  // format 3 gives "#0080ff", while format 2 echoes the value.
  EXPECT_EQ(TLumivoreForm::ColourText(1, 0x00ff8000), "  0,128,255");
  EXPECT_EQ(TLumivoreForm::ColourText(2, 0x00ff8000), "0x00ff8000");
  EXPECT_EQ(TLumivoreForm::ColourText(3, 0x00ff8000), "#0080ff");
}

TEST_F(Capture, ShapedWindow_OutsideItsShapeIsTheBackgroundColour) {
  start();
  // With red in the low byte, 0x00ff0000 is the MakeRgb(0,0,255) that pixels outside the shape
  // must equal.
  form->FImgBgColor = 0x00ff0000;  // blue
  const Rect r{10, 10, 60, 40};
  const WindowId w = addWindow("XEyes", "xeyes", r, kGreen);
  // Every pixel of the window has its own colour, so a shifted copy shows.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      desktop.fillScreen(Rect{x, y, x + 1, y + 1}, MakeRgb(x, y, 99));
  // The shape rectangles are relative to the window and form a cross: a 30 × 30 block and a 50 ×
  // 10 bar, with the four corners left outside.
  const std::vector<Rect> shape{{10, 0, 40, 30}, {0, 10, 50, 20}};
  desktop.window(w)->shape = shape;
  form->GrabWindowImage(w);
  const Bitmap& v = form->FViewBitmap;
  ASSERT_EQ(v.width(), 50);
  ASSERT_EQ(v.height(), 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 50; ++x) {
      const bool inside = std::any_of(shape.begin(), shape.end(), [&](const Rect& s) {
        return s.contains({x, y});
      });
      // Inside the shape each pixel must be the window's own at the same offset; for example, view
      // (0,10) is MakeRgb(10,20,99).
      ASSERT_EQ(v.pixel(x, y), inside ? MakeRgb(r.left + x, r.top + y, 99) : MakeRgb(0, 0, 255))
          << x << "," << y;
    }
  }
}

TEST_F(Capture, Grab_CutsToTheScreenOnOneMonitorOnly) {
  start();
  // The window reaches 100 pixels left of and 50 above the single monitor, so it is cut to 0..300
  // × 0..200.
  const WindowId w = addWindow("Big", "b", Rect{-100, -50, 300, 200}, kGreen);
  form->GrabWindowImage(w);
  EXPECT_EQ(form->FViewBitmap.width(), 300);
  EXPECT_EQ(form->FViewBitmap.height(), 200);
  // With a second monitor the window is taken whole at 400 × 250, even the rows above both
  // monitors.
  desktop.setMonitors({Rect{0, 0, 1920, 1080}, Rect{-1280, 0, 0, 1024}});
  form->GrabWindowImage(w);
  EXPECT_EQ(form->FViewBitmap.width(), 400);
  EXPECT_EQ(form->FViewBitmap.height(), 250);
}

TEST_F(Capture, Grab_CutsLongClassNamesAndTextsTo254Characters) {
  start();
  const std::string longText(300, 'x');
  const WindowId w = desktop.addWindow(longText, longText, Rect{0, 0, 5, 5});
  form->GrabWindowImage(w);
  // The 300-character class name and text are both cut to 254 characters.
  EXPECT_EQ(form->ClsNamEdit->text().size(), 254);
  EXPECT_EQ(form->WndTxtEdit->text().size(), 254);
}

TEST_F(Capture, Grab_WindowWithoutAreaOrGone_ShowsOnlyItsNameOnBackground) {
  start();
  const WindowId big = addWindow("Big", "b", Rect{0, 0, 30, 20}, kGreen);
  form->GrabWindowImage(big);
  const QString status = form->StatusBar1->text();
  // Minimised: far outside the screen, so nothing of it is left after the cut.
  const WindowId away = desktop.addWindow("Away", "gone", Rect{-32000, -32000, -31800, -31900});
  form->GrabWindowImage(away);
  EXPECT_EQ(form->ClsNamEdit->text(), "Away");
  // The view keeps the earlier 30 pixel width, filled with black, and the status line keeps the
  // earlier size.
  EXPECT_EQ(form->FViewBitmap.width(), 30);
  EXPECT_EQ(form->FViewBitmap.pixel(3, 3), MakeRgb(0, 0, 0));
  EXPECT_EQ(form->StatusBar1->text(), status);
  // A window that vanished between the lookup and the grab: empty rows and
  // the view cleared, as for a window without area.
  form->GrabWindowImage(big);
  ASSERT_EQ(form->FViewBitmap.pixel(3, 3), kGreen);
  desktop.removeWindow(big);
  form->GrabWindowImage(big);
  EXPECT_EQ(form->FViewBitmap.width(), 30);
  EXPECT_EQ(form->FViewBitmap.pixel(3, 3), MakeRgb(0, 0, 0));
  EXPECT_EQ(form->ClsNamEdit->text(), "");
  EXPECT_EQ(form->WndTxtEdit->text(), "");
  EXPECT_EQ(form->StatusBar1->text(), status);
  // No window at all changes nothing.
  form->GrabWindowImage(away);
  // Id 0 leaves the rows and the view as the grab of the away window left them.
  form->GrabWindowImage(0);
  EXPECT_EQ(form->ClsNamEdit->text(), "Away");
  EXPECT_EQ(form->FViewBitmap.width(), 30);
}

// ---------------------------------------------------------------------------

using WorkingImage = FormFixture;

// A w × h Bgr24 bitmap of one colour, which the working-image tests compare against.
Bitmap Solid(int w, int h, Rgb c) {
  Bitmap b;
  b.allocate(w, h, PixelFormat::Bgr24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.setPixel(x, y, c);
  return b;
}

TEST_F(WorkingImage, TwentyOneEditsThenTwentyUndos_RestoreTheStateAfterTheFirstEdit) {
  TLumivoreForm& f = start();
  f.FWorkImage = Solid(1, 1, 0);
  // Edit i pushes the picture it replaces and leaves an i × 1 picture of red value i. The list
  // keeps 20 snapshots, so the 21st push evicts the oldest one, the 1 × 1 black picture.
  for (int i = 1; i <= 21; ++i) {
    f.PushUndo();
    f.FWorkImage = Solid(i, 1, MakeRgb(i, 0, 0));
    f.ShowWorkingImage();
  }
  EXPECT_EQ(f.FUndoList.size(), 20);
  f.UpdateActions();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(f.UndoAction->isEnabled()) << i;
    f.UndoAction->trigger();
  }
  // Twenty undos walk back from edit 21 to the state after edit 1: 1 × 1 with red value 1.
  EXPECT_EQ(f.FWorkImage, Solid(1, 1, MakeRgb(1, 0, 0)));
  EXPECT_EQ(f.FViewBitmap.pixel(0, 0), MakeRgb(1, 0, 0));
  // No older snapshot is left, so undo is disabled.
  EXPECT_FALSE(f.UndoAction->isEnabled());
}

TEST_F(WorkingImage, CtrlZ_UndoesTheLastEdit) {
  TLumivoreForm& f = start();
  f.FWorkImage = Solid(4, 4, kRed);
  f.PushUndo();
  f.FWorkImage = Solid(8, 8, kGreen);
  f.ShowWorkingImage();
  // The shortcut only reaches the form once it is the active window, hence the wait.
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  QTest::keyClick(f.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(f.FWorkImage, Solid(4, 4, kRed));
}

TEST_F(WorkingImage, UndoAfterACapture_BringsBackTheNewestSnapshot) {
  TLumivoreForm& f = start();
  f.FWorkImage = Solid(4, 4, kRed);
  f.PushUndo();
  f.FWorkImage = Solid(5, 5, kRed);
  desktop.fillScreen(Rect{0, 0, 20, 20}, kGreen);
  desktop.addWindow("W", "w", Rect{0, 0, 20, 20});
  f.CapToolImgMouseDown(Qt::LeftButton, {}, {});
  desktop.pointer = Point{3, 3};
  f.Timer1Timer();
  // The capture replaced the 5 × 5 picture without pushing it, so undo goes back to the 4 × 4
  // snapshot.
  f.CapToolImgMouseUp(Qt::LeftButton, {}, {});
  ASSERT_EQ(f.FWorkImage.width(), 20);
  f.UndoActionExecute(f.UndoAction);
  EXPECT_EQ(f.FWorkImage, Solid(4, 4, kRed));
}

TEST_F(WorkingImage, StatusLine_TellsSizeFormatAndSelection) {
  struct Case {
    PixelFormat format;
    const char* suffix;
  };
  TLumivoreForm& f = start();
  EXPECT_EQ(f.StatusBar1->text(), "");
  for (const Case& c :
       {Case{PixelFormat::Bgr24, ""}, Case{PixelFormat::Indexed1, "(モノクロ)"},
        Case{PixelFormat::Indexed4, "(16色)"}, Case{PixelFormat::Indexed8, "(256色)"}}) {
    f.FWorkImage.allocate(1234, 56, c.format);
    f.UpdateStatus();
    // Width takes four characters after ": " and height three after "× ": "1234" and " 56".
    EXPECT_EQ(f.StatusBar1->text(),
              QString::fromUtf8("画像サイズ: 1234 \u00d7  56 ") + QString::fromUtf8(c.suffix));
  }
  f.FSelRect = Rect{10, 20, 110, 70};
  f.PlaceSelShape();
  // The selection from 10,20 to 110,70 is 100 × 50; the corners use four characters each and the
  // size three.
  EXPECT_EQ(f.StatusBar1->text(),
            QString::fromUtf8("選択中 (  10,  20- 110,  70) : (100\u00d7 50)"));
  f.FSelMoving = true;
  f.UpdateStatus();
  EXPECT_TRUE(f.StatusBar1->text().startsWith(QString::fromUtf8("移動中 (")));
}

TEST_F(WorkingImage, SelectionFrame_FollowsTheScrollPosition) {
  TLumivoreForm& f = start();
  f.FWorkImage = Solid(2000, 1500, kGreen);
  f.ShowWorkingImage();
  f.ScrollBox1->horizontalScrollBar()->setValue(300);
  f.ScrollBox1->verticalScrollBar()->setValue(200);
  f.FSelRect = Rect{310, 220, 400, 300};
  f.PlaceSelShape();
  // Scrolled by 300,200, the selection 310,220–400,300 lands at 10,20 with a size of 90 × 80,
  // relative to the frame's parent.
  EXPECT_EQ(f.SelShape->geometry(), QRect(10, 20, 90, 80));
  EXPECT_TRUE(f.SelShape->isVisibleTo(&f));
  // Zero width, so the frame is hidden.
  f.FSelRect = Rect{5, 5, 5, 9};
  f.PlaceSelShape();
  EXPECT_FALSE(f.SelShape->isVisibleTo(&f));
}

// The expected enabled state of each group of actions for one pixel format.
struct EnableCase {
  PixelFormat format;
  bool resize, reduce2, reduce16, reduce256, gray, sepia, undo;
};

TEST_F(WorkingImage, EditingActions_FollowTheEnablingTable) {
  using enum PixelFormat;
  TLumivoreForm& f = start();
  for (const EnableCase& c :
       {EnableCase{None, false, true, true, true, true, true, false},
        EnableCase{Bgr24, true, true, true, true, true, true, true},
        EnableCase{Indexed8, true, true, true, false, false, false, true},
        EnableCase{Indexed4, true, true, false, false, false, false, true},
        EnableCase{Indexed1, true, false, false, false, false, false, true}}) {
    // None clears both the picture and the undo list. The other formats get a 3 × 3 picture and
    // one snapshot of it, so undo has something to bring back.
    if (c.format == None) {
      f.FWorkImage.clear();
      f.FUndoList.clear();
    } else {
      f.FWorkImage.allocate(3, 3, c.format);
      f.FUndoList.clear();
      f.FUndoList.push(f.FWorkImage);
    }
    // Every action is flipped first, so an Update handler that leaves its action untouched shows
    // up as a wrong state instead of passing by chance.
    for (QAction* a : f.ActionList1) a->setEnabled(!a->isEnabled());
    for (QAction* a : {f.Resize25Action, f.Resize50Action, f.Resize75Action, f.Resize150Action,
                       f.Resize200Action})
      f.ResizeActionUpdate(a);
    for (QAction* a : {f.Reduce2Action, f.Reduce16Action, f.Reduce256Action, f.GrayAction})
      f.ReduceActionUpdate(a);
    f.SepiaActionUpdate(f.SepiaAction);
    f.NegColActionUpdate(f.NegColAction);
    f.RotateActionUpdate(f.RotateRAction);
    f.ReverseActionUpdate(f.ReverseULAction);
    f.MosicIActionUpdate(f.MosicI12Action);
    f.UndoActionUpdate(f.UndoAction);
    // Bits per pixel only labels failures.
    const int bits = BitsPerPixel(c.format);
    for (QAction* a : {f.Resize25Action, f.Resize200Action, f.NegColAction, f.RotateRAction,
                       f.ReverseULAction, f.MosicI12Action})
      EXPECT_EQ(a->isEnabled(), c.resize) << bits << a->objectName().toStdString();
    EXPECT_EQ(f.Reduce2Action->isEnabled(), c.reduce2) << bits;
    EXPECT_EQ(f.Reduce16Action->isEnabled(), c.reduce16) << bits;
    EXPECT_EQ(f.Reduce256Action->isEnabled(), c.reduce256) << bits;
    EXPECT_EQ(f.GrayAction->isEnabled(), c.gray) << bits;
    EXPECT_EQ(f.SepiaAction->isEnabled(), c.sepia) << bits;
    EXPECT_EQ(f.UndoAction->isEnabled(), c.undo) << bits;
  }
  // A sender that is not an action is left alone; so is an unknown Tag.
  f.ResizeActionUpdate(f.StatusBar1);
  QAction other;
  other.setData(99);
  other.setEnabled(false);
  // Data 99 matches no known Tag, so the action must stay disabled.
  f.ReduceActionUpdate(&other);
  EXPECT_FALSE(other.isEnabled());
}

TEST_F(WorkingImage, TrimAction_IsEnabledOnlyWithAVisibleNonEmptySelection) {
  TLumivoreForm& f = start();
  f.FWorkImage = Solid(50, 50, kGreen);
  f.FSelRect = Rect{1, 1, 10, 10};
  f.PlaceSelShape();
  f.TrimActionUpdate(f.TrimAction);
  EXPECT_TRUE(f.TrimAction->isEnabled());
  // Hiding the frame alone turns trimming off, even though FSelRect is unchanged.
  f.SelShape->hide();
  f.TrimActionUpdate(f.TrimAction);
  EXPECT_FALSE(f.TrimAction->isEnabled());
}

}  // namespace
}  // namespace lumivore
