#include "MainWindow.h"

#include "LibraryModelFiles.h"
#include "ModelLibrary.h"
#include "PdConvert.h"
#include "ScopedEnvironment.h"
#include "TempFolderTest.h"
#include "UsageStats.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace main_window_test {

using namespace pdcvt;
using converter_test::VersionOf;
using converter_test::WriteModel;
namespace fs = std::filesystem;
using kestor::testing::ScopedVariable;

// One application object for the window tests of the process, made by the first of them and
// destroyed before the process ends.
std::unique_ptr<QApplication> g_application;
class ApplicationEnvironment : public testing::Environment {
 public:
  void TearDown() override { g_application.reset(); }
};
[[maybe_unused]] testing::Environment* const s_applicationEnvironment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

void MakeApplication() {
  static int argc = 1;
  static char name[] = "pd_converter_tests";
  static char* argv[] = {name, nullptr};
  if (g_application != nullptr) return;
  // No OpenGL on the virtual display: its driver's start-up leaks, and the window draws none.
  setenv("QT_XCB_GL_INTEGRATION", "none", 0);
  g_application = std::make_unique<QApplication>(argc, argv);
}

int CountOf(int event) { return cSingleton<cUsageStats>::GetInstance()->CountOf(event); }

// A program's exit status with its standard output and error in `output` (-1: not run).
int RunTool(const std::vector<std::string>& arguments, const std::string& outputFile, std::string* output) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  std::ifstream in(outputFile, std::ios::binary);
  output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return WEXITSTATUS(status);
}

// Every label and button of the window shows its whole text: each text measured with the
// widget's own font metrics against the room the widget gives it.
void ExpectEveryTextWhole(const QWidget& window) {
  int labels = 0;
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (label->window() != &window) continue;  // a box the window opened
    QString text = label->text();
    if (Qt::mightBeRichText(text)) {
      QTextDocument document;
      document.setHtml(text);
      text = document.toPlainText();
    }
    if (text.isEmpty()) continue;
    const QFontMetrics metrics = label->fontMetrics();
    const QRect room = label->contentsRect();
    EXPECT_LE(metrics.horizontalAdvance(text), room.width()) << label->objectName().toStdString() << ": " << text.toStdString();
    EXPECT_LE(metrics.height(), room.height()) << label->objectName().toStdString() << ": " << text.toStdString();
    ++labels;
  }
  EXPECT_EQ(labels, 4);  // label, label_2, label_3 and the credits
  int buttons = 0;
  for (const QPushButton* button : window.findChildren<QPushButton*>()) {
    if (button->window() != &window) continue;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics = button->fontMetrics();
    // The style puts the icon, a gap of 4 pixels and the text in one row.
    const bool icon = !button->icon().isNull();
    const int width = metrics.horizontalAdvance(button->text()) + (icon ? option.iconSize.width() + 4 : 0);
    const int height = std::max(metrics.height(), icon ? option.iconSize.height() : 0);
    EXPECT_LE(width, room.width()) << button->objectName().toStdString();
    EXPECT_LE(height, room.height()) << button->objectName().toStdString();
    ++buttons;
  }
  EXPECT_EQ(buttons, 3);
}

// The window as the user sees it, with the box it shows over it (framed, as the display has no
// window manager to draw its frame), saved at the path.
bool SaveScreenshot(QWidget& window, const QString& path) {
  QMessageBox* box = window.findChild<QMessageBox*>(QStringLiteral("resultBox"));
  const QRect boxArea = box != nullptr ? box->geometry().adjusted(-2, -2, 2, 2) : QRect();
  const QRect area = window.geometry() | boxArea;
  QPixmap shot(area.size());
  shot.fill(Qt::darkGray);
  QPainter painter(&shot);
  painter.drawPixmap(window.geometry().topLeft() - area.topLeft(), window.grab());
  if (box != nullptr) {
    painter.fillRect(boxArea.translated(-area.topLeft()), Qt::black);
    painter.drawPixmap(box->geometry().topLeft() - area.topLeft(), box->grab());
  }
  painter.end();
  return shot.save(path);
}

// The screenshot beside the build's other outputs, named for what it shows.
QString ScreenshotPath(const char* what) {
  QString path = QStringLiteral(PDCVT_TEST_SCREENSHOT);
  path.chop(4);  // ".png"
  return path + QLatin1Char('-') + QLatin1String(what) + QStringLiteral(".png");
}

// What a dialog was opened with.
struct DialogCall {
  QString caption;
  QString start;
  QString filter;
};

// Every test has its own home and XDG folders (so none reads or locks another's settings, and
// nothing reaches the real home), its own arguments, answers for the file dialogs, a recorder
// in place of the file manager, and a small folder to install from.
class ConverterWindow : public converter_test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    for (const char* folder : {"home", "data", "config", "cache", "runtime", "dist"}) fs::create_directory(P(folder));
    ::chmod(P("runtime").c_str(), 0700);
    m_variables.push_back(std::make_unique<ScopedVariable>("HOME", P("home").c_str()));
    m_variables.push_back(std::make_unique<ScopedVariable>("XDG_DATA_HOME", P("data").c_str()));
    m_variables.push_back(std::make_unique<ScopedVariable>("XDG_CONFIG_HOME", P("config").c_str()));
    m_variables.push_back(std::make_unique<ScopedVariable>("XDG_CACHE_HOME", P("cache").c_str()));
    m_variables.push_back(std::make_unique<ScopedVariable>("XDG_RUNTIME_DIR", P("runtime").c_str()));
    Write(P("dist/PDConvert"), "program 1");
    Write(P("dist/libPlandrixAPI.so"), "library 1");
    Write(P("dist/pdcvt.png"), "icon 1");
    SetInstallSource(P("dist"), "PDConvert");
    SetArgumentSource([this] { return m_arguments; });
    SetFileManagerLauncher([this](const std::vector<std::string>& arguments) {
      m_launches.push_back(arguments);
      return true;
    });
    FileDialogs dialogs;
    dialogs.open = [this](QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
      EXPECT_EQ(parent, m_window.get());
      m_opened.push_back({caption, start, filter});
      return m_openAnswer;
    };
    dialogs.save = [this](QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
      EXPECT_EQ(parent, m_window.get());
      m_saved.push_back({caption, start, filter});
      return m_acceptProposal ? start : m_saveAnswer;
    };
    SetFileDialogs(std::move(dialogs));
    MakeApplication();
  }
  void TearDown() override {
    Close();
    FreeModelLibrary();
    BindModelLibrary();  // every entry back to null
    SetFileDialogs({});
    SetFileManagerLauncher({});
    SetArgumentSource({});
    SetInstallSource({}, {});
    while (!m_variables.empty()) m_variables.pop_back();  // the latest first, so each puts back its own
    TempFolderTest::TearDown();
  }

  // A start of the program as main makes it, and its end: the converter object is released
  // (writing the settings) before the window goes.
  UiMain& Start() {
    m_window = std::make_unique<UiMain>(nullptr, Qt::WindowFlags());
    return *m_window;
  }
  void Close() {
    if (m_window != nullptr) m_window->close();
    cSingleton<cPdConvert>::ReleaseInstance();
    m_window.reset();
  }

  template <class Widget>
  Widget* Child(const char* name) const {
    Widget* child = m_window->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  cPdConvert& Converter() const { return *cSingleton<cPdConvert>::GetInstance(); }
  std::string SettingsFile() const { return P("data/vexil/pdcvt/pdcvt.xml"); }
  // The first-run marker as the settings file holds it.
  std::string StoredMarker() const {
    cSetting stored;
    return stored.Load(SettingsFile()) ? stored.GetString("version", "absent") : "no file";
  }
  std::string Installed(const std::string& name) const { return P("data/vexil/pdcvt/" + name); }

  // A drag over the window carrying these files; true when the window accepts it. A drop
  // follows when it was accepted.
  bool DragAndDrop(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls.push_back(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(200, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(200, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &drop);
    return true;
  }

  // What the window said after the last conversion; the box is then closed with its button, as
  // the user closes it. Empty texts when it said nothing.
  struct Said {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString heading;
    QString detail;
  };
  Said TakeResult() {
    Said said;
    auto* box = m_window->findChild<QMessageBox*>(QStringLiteral("resultBox"));
    if (box == nullptr) return said;
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    said = {box->icon(), box->text(), box->informativeText()};
    box->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_window->findChild<QMessageBox*>(QStringLiteral("resultBox")), nullptr);
    return said;
  }
  // Convert with the file box holding `source` and the save dialog answering `answer`.
  Said Convert(const std::string& source, const std::string& answer) {
    Child<QComboBox>("cboFile")->setEditText(QString::fromStdString(source));
    m_saveAnswer = QString::fromStdString(answer);
    Child<QPushButton>("btnConvert")->click();
    return TakeResult();
  }


  std::vector<std::string> m_arguments = {"PDConvert"};
  std::vector<std::unique_ptr<ScopedVariable>> m_variables;
  std::vector<std::vector<std::string>> m_launches;
  std::vector<DialogCall> m_opened;
  std::vector<DialogCall> m_saved;
  QString m_openAnswer;
  QString m_saveAnswer;
  bool m_acceptProposal = false;  // the save dialog accepts the name it proposes
  std::unique_ptr<UiMain> m_window;
};

const QString kFilter = QStringLiteral("Plandrix文件(*.plm);;");

TEST_F(ConverterWindow, FormFollowsItsTable) {
  m_arguments = {"PDConvert", "-file", "/m/a.plm"};
  UiMain& window = Start();
  EXPECT_EQ(window.objectName(), "MainWindow");
  EXPECT_EQ(window.windowTitle(), QStringLiteral("PD版本转换器-2019"));
  EXPECT_EQ(window.size(), QSize(400, 284));
  EXPECT_EQ(window.minimumSize(), QSize(400, 284));
  EXPECT_EQ(window.maximumSize(), QSize(400, 284));
  EXPECT_EQ(window.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  EXPECT_EQ(window.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window.acceptDrops());
  ASSERT_NE(window.centralWidget(), nullptr);
  EXPECT_EQ(window.centralWidget()->objectName(), "centralwidget");

  struct Row {
    const char* name;
    QRect geometry;
    QString text;
  };
  const Row rows[] = {
      {"widget", {9, 10, 380, 70}, {}},
      {"label", {4, 97, 60, 20}, QStringLiteral("PLM文件")},
      {"cboFile", {69, 91, 251, 32}, {}},
      {"btnSelect", {330, 90, 61, 32}, QStringLiteral("选择")},
      {"label_2", {4, 138, 60, 20}, QStringLiteral("转换版本")},
      {"cboVersion", {70, 132, 251, 32}, {}},
      {"label_3", {10, 169, 381, 41},
       QStringLiteral("<html><head/><body><p><span style=\"color:#0000ff;\">把PLM文件拖曳到这里，或者PLM文件右键打开"
                      "</span></p></body></html>")},
      {"btnConvert", {120, 220, 75, 32}, QStringLiteral("转换")},
      {"btnClose", {200, 220, 75, 32}, QStringLiteral("退出")},
  };
  for (const Row& row : rows) {
    QWidget* widget = Child<QWidget>(row.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), window.centralWidget()) << row.name;
    EXPECT_EQ(widget->geometry(), row.geometry) << row.name;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), row.text) << row.name;
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), row.text) << row.name;
      EXPECT_FALSE(button->icon().isNull()) << row.name;
      EXPECT_FALSE(button->isCheckable()) << row.name;
    }
  }
  EXPECT_EQ(Child<QLabel>("label_3")->alignment(), Qt::AlignCenter);
  // The labels end beside their boxes; the form's texts have the size it is laid out for.
  EXPECT_EQ(Child<QLabel>("label")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(Child<QLabel>("label_2")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(window.font().pointSize(), 9);
  EXPECT_FALSE(Child<QLabel>("label")->hasScaledContents());
  EXPECT_TRUE(Child<QWidget>("widget")->children().isEmpty());  // no web view here

  QComboBox* file = Child<QComboBox>("cboFile");
  QComboBox* version = Child<QComboBox>("cboVersion");
  EXPECT_TRUE(file->isEditable());
  EXPECT_FALSE(version->isEditable());
  for (QComboBox* box : {file, version}) {
    EXPECT_EQ(box->styleSheet(), QStringLiteral("QComboBox QAbstractItemView::item {min-height: 24px;}"));
    EXPECT_NE(qobject_cast<QStyledItemDelegate*>(box->itemDelegate()), nullptr);
  }
  ASSERT_EQ(version->count(), 13);
  EXPECT_EQ(version->itemText(0), "PD3");
  EXPECT_EQ(version->itemText(12), "PD2019");
  EXPECT_EQ(version->currentIndex(), 12);  // no setting yet

  QStatusBar* status = Child<QStatusBar>("statusBar");
  const QList<QLabel*> credits = status->findChildren<QLabel*>();
  ASSERT_EQ(credits.size(), 1);
  EXPECT_EQ(credits[0]->styleSheet(), "color:grey;");
  EXPECT_EQ(credits[0]->alignment(), Qt::AlignCenter);
  EXPECT_FALSE(credits[0]->text().isEmpty());
  EXPECT_FALSE(window.windowIcon().isNull());
}

TEST_F(ConverterWindow, StartWithFileShowsItAndInstallsNothing) {
  const int started = CountOf(kEventStartedWithFile);
  m_arguments = {"PDConvert", "-file", "/m/a b.plm"};
  fs::create_directories(P("data/vexil/pdcvt"));
  Write(SettingsFile(), "<Setting recent=\"/m/old.plm\"/>");
  Start();
  EXPECT_EQ(Child<QComboBox>("cboFile")->currentText(), "/m/a b.plm");
  EXPECT_EQ(Child<QComboBox>("cboFile")->count(), 1);  // the list holds the stored files only
  ASSERT_EQ(Converter().GetRecentCount(), 2);
  EXPECT_STREQ(Converter().GetRecentFile(0), "/m/a b.plm");
  EXPECT_EQ(CountOf(kEventStartedWithFile), started + 1);
  Close();
  EXPECT_FALSE(fs::exists(Installed("PDConvert")));
  EXPECT_FALSE(fs::exists(P("data/applications")));
  EXPECT_EQ(Read(SettingsFile()), std::string(cSetting::kDeclaration) +
                                      "<Setting pdversion=\"12\" recent=\"/m/a b.plm;/m/old.plm\"/>\r\n");

  // The next start without "-file" installs, and shows the newest recent file.
  m_arguments = {"PDConvert"};
  Start();
  EXPECT_EQ(Child<QComboBox>("cboFile")->currentText(), "/m/a b.plm");
  EXPECT_EQ(Child<QComboBox>("cboFile")->count(), 2);
  EXPECT_EQ(CountOf(kEventStartedWithFile), started + 1);
  EXPECT_EQ(Read(Installed("PDConvert")), "program 1");
}

// The working folder of the program while the test runs; the one before is restored.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder) : m_saved(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(m_saved); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path m_saved;
};

// A path given relative to the folder the program runs in (from a terminal) names a file of that
// folder: the file box, the conversion and the recent files hold it whole, so that a later start
// from another folder does not find another file of that name, or none.
TEST_F(ConverterWindow, RelativePathsNameFilesOfTheWorkingFolder) {
  fs::create_directories(P("work/sub"));
  fs::create_directories(P("elsewhere/sub"));
  WriteModel(P("work/sub/typed.plm"));
  WriteModel(P("elsewhere/sub/typed.plm"));
  {
    const WorkingFolder inWork(P("work"));
    m_arguments = {"PDConvert", "-file", "a b.plm"};
    Start();
    EXPECT_EQ(Child<QComboBox>("cboFile")->currentText(), QString::fromStdString(P("work/a b.plm")));
    ASSERT_EQ(Converter().GetRecentCount(), 1);
    EXPECT_STREQ(Converter().GetRecentFile(0), P("work/a b.plm").c_str());

    m_acceptProposal = true;
    const Said said = Convert("sub/typed.plm", "");
    ASSERT_EQ(m_saved.size(), 1u);
    EXPECT_EQ(m_saved[0].start, QString::fromStdString(P("work/sub/typed_PD2019.plm")));
    EXPECT_EQ(said.icon, QMessageBox::Information);
    EXPECT_EQ(VersionOf(P("work/sub/typed_PD2019.plm"))[0], 19);
    ASSERT_EQ(Converter().GetRecentCount(), 2);
    EXPECT_STREQ(Converter().GetRecentFile(0), P("work/sub/typed.plm").c_str());
    Close();
  }
  // Started again elsewhere, the recent file is still the one converted before.
  const WorkingFolder inElsewhere(P("elsewhere"));
  m_arguments = {"PDConvert", "-file", P("work/sub/typed.plm")};
  Start();
  EXPECT_STREQ(Converter().GetRecentFile(1), P("work/a b.plm").c_str());
  m_saved.clear();
  Child<QPushButton>("btnConvert")->click();
  TakeResult();
  ASSERT_EQ(m_saved.size(), 1u);
  EXPECT_EQ(m_saved[0].start, QString::fromStdString(P("work/sub/typed_PD2019.plm")));
  EXPECT_FALSE(fs::exists(P("elsewhere/sub/typed_PD2019.plm")));
}

TEST_F(ConverterWindow, FirstInstallThenASecondStartChangesNothing) {
  Write(P("dist/libviewhost.so"), "view 1");  // a stand-in present beside the program
  Start();
  EXPECT_EQ(Read(Installed("PDConvert")), "program 1");
  EXPECT_EQ(Read(Installed("libPlandrixAPI.so")), "library 1");
  EXPECT_EQ(Read(Installed("pdcvt.png")), "icon 1");
  EXPECT_EQ(Read(Installed("libviewhost.so")), "view 1");
  EXPECT_FALSE(fs::exists(Installed("libPlandrixCommonPreferences.so")));
  EXPECT_TRUE(fs::exists(P("data/mime/packages/pdcvt-plm.xml")));
  ASSERT_TRUE(fs::exists(P("data/applications/pdcvt.desktop")));
  EXPECT_EQ(Converter().GetInt("version", -1), 2);
  Close();
  EXPECT_EQ(StoredMarker(), "2");

  // Installed: newer files beside the program and a removed entry stay as they are.
  Write(P("dist/PDConvert"), "program 2");
  fs::remove(P("data/applications/pdcvt.desktop"));
  Start();
  Close();
  EXPECT_EQ(Read(Installed("PDConvert")), "program 1");
  EXPECT_FALSE(fs::exists(P("data/applications/pdcvt.desktop")));
}

TEST_F(ConverterWindow, AnotherMarkerReinstallsAndAFailedInstallIsRetried) {
  fs::create_directories(P("data/vexil/pdcvt"));
  for (const char* stored : {"<Setting version=\"1\"/>", "<Setting version=\"x\"/>"}) {
    Write(SettingsFile(), stored);
    Write(Installed("PDConvert"), "old program");
    Write(P("data/applications/pdcvt.desktop"), "old entry");
    Start();
    Close();
    EXPECT_EQ(Read(Installed("PDConvert")), "program 1") << stored;
    EXPECT_NE(Read(P("data/applications/pdcvt.desktop")), "old entry") << stored;
    EXPECT_EQ(StoredMarker(), "2") << stored;
  }

  // The model library missing beside the program: the rest is copied, the marker stays unset.
  Write(SettingsFile(), "<Setting/>");
  fs::remove(P("dist/libPlandrixAPI.so"));
  fs::remove(Installed("libPlandrixAPI.so"));
  Write(P("dist/PDConvert"), "program 2");
  Start();
  Close();
  EXPECT_EQ(Read(Installed("PDConvert")), "program 2");
  EXPECT_EQ(StoredMarker(), "absent");

  // A verb that cannot be written fails it too (a folder where the entry goes).
  Write(P("dist/libPlandrixAPI.so"), "library 2");
  fs::remove(P("data/applications/pdcvt.desktop"));
  fs::create_directories(P("data/applications/pdcvt.desktop/x"));
  Start();
  Close();
  EXPECT_EQ(Read(Installed("libPlandrixAPI.so")), "library 2");
  EXPECT_EQ(StoredMarker(), "absent");

  // Retried at the next start, now with success.
  fs::remove_all(P("data/applications/pdcvt.desktop"));
  Start();
  Close();
  EXPECT_TRUE(fs::is_regular_file(P("data/applications/pdcvt.desktop")));
  EXPECT_EQ(StoredMarker(), "2");
}

TEST(ConverterWindowDesktopCommand, QuotesEveryPathAsOneArgument) {
  struct Case {
    std::string path;
    std::string command;
  };
  const Case cases[] = {
      {"/d/PDConvert", "\"/d/PDConvert\" -file %f"},
      {"/d a/P D", "\"/d a/P D\" -file %f"},
      {"/d\"q/x", "\"/d\\\\\"q/x\" -file %f"},
      {"/d$HOME`id`/x", "\"/d\\\\$HOME\\\\`id\\\\`/x\" -file %f"},
      {"/d\\n/x", "\"/d\\\\\\\\n/x\" -file %f"},
      {"/100%/x", "\"/100%%/x\" -file %f"},
      {"/a\nb\tc/x", "\"/a\\nb\\tc/x\" -file %f"},
      {"/d/模型/x", "\"/d/模型/x\" -file %f"},
      {"/d/\xff/x", ""},  // not UTF-8: no entry can carry it
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopEntryCommand(c.path), c.command) << c.path;
}

TEST_F(ConverterWindow, DesktopEntryValidatesAndTheDatabasesKnowTheType) {
  // A data folder whose name needs every escape of the entry.
  const std::string data = P("da ta\"$`\\%x");
  fs::create_directory(data);
  m_variables.push_back(std::make_unique<ScopedVariable>("XDG_DATA_HOME", data.c_str()));
  SetInstallSource(P("dist"), "pdcvt-other");  // the installed name follows the running program
  Write(P("dist/pdcvt-other"), "renamed program");
  Start();
  Close();
  const std::string folder = m_root + "/da ta\\\\\"\\\\$\\\\`\\\\\\\\%%x/vexil/pdcvt/";
  const std::string icon = m_root + "/da ta\"$`\\\\%x/vexil/pdcvt/pdcvt.png";
  const std::string entry = data + "/applications/pdcvt.desktop";
  EXPECT_EQ(Read(entry), "[Desktop Entry]\nType=Application\nVersion=1.0\nName=PD版本转换器-2019\n"
                         "Exec=\"" + folder + "pdcvt-other\" -file %f\n"
                         "Icon=" + icon + "\nMimeType=application/x-plandrix-plm;\nNoDisplay=true\nTerminal=false\n");
  EXPECT_EQ(Read(data + "/vexil/pdcvt/pdcvt-other"), "renamed program");
  EXPECT_FALSE(fs::exists(data + "/vexil/pdcvt/PDConvert"));

  std::string output;
  EXPECT_EQ(RunTool({"desktop-file-validate", entry}, P("validate.txt"), &output), 0) << output;
  EXPECT_EQ(output.find("error"), std::string::npos) << output;

  // The installation ran both database tools on the test's own folders.
  EXPECT_NE(Read(data + "/mime/globs2").find(":application/x-plandrix-plm:*.plm"), std::string::npos);
  EXPECT_NE(Read(data + "/applications/mimeinfo.cache").find("application/x-plandrix-plm=pdcvt.desktop;"),
            std::string::npos);

  // Deleting the verb removes both files; deleting again still succeeds.
  cPdConvert& convert = *cSingleton<cPdConvert>::GetInstance();
  EXPECT_TRUE(convert.DeleteShellVerb());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(data + "/mime/packages/pdcvt-plm.xml"));
  EXPECT_TRUE(convert.DeleteShellVerb());
}

TEST_F(ConverterWindow, ProposesTheTargetFromTheFileNameOnly) {
  struct Case {
    QString source;
    int row;
    QString proposal;
  };
  const Case cases[] = {
      {"/m.old/house", 12, "/m.old/house_PD2019.plm"},
      {"/a/house.plm", 6, "/a/house_PD2013.plm"},
      {"/a/house.x.plm", 0, "/a/house.x_PD3.plm"},
      {"house", 7, QDir::current().absoluteFilePath("house_PD2014.plm")},  // in the working folder
  };
  Start();
  const int targets = CountOf(kEventTargetVersionBase + 12);
  for (const Case& c : cases) {
    Child<QComboBox>("cboFile")->setEditText(c.source);
    Child<QComboBox>("cboVersion")->setCurrentIndex(c.row);
    Child<QPushButton>("btnConvert")->click();  // the save dialog is cancelled
    ASSERT_FALSE(m_saved.empty());
    EXPECT_EQ(m_saved.back().start, c.proposal) << c.source.toStdString();
  }
  ASSERT_EQ(m_saved.size(), 4u);
  EXPECT_EQ(m_saved[0].caption, QStringLiteral("保存PLM文件"));
  EXPECT_EQ(m_saved[0].filter, kFilter);
  EXPECT_EQ(Converter().GetRecentCount(), 0);
  EXPECT_EQ(CountOf(kEventTargetVersionBase + 12), targets);
  EXPECT_EQ(ProposeTarget("/a/.plm", "PD8"), "/a/_PD8.plm");
  EXPECT_EQ(ProposeTarget("house", "PD2014"), "house_PD2014.plm");
}

// Runs `answer` on the next modal window once it is open (as a user would answer it), waiting
// for it at most a few seconds; a window that stays unanswered is closed.
void AnswerNextModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, answer = std::move(answer)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && ++*tries < 500) return;
    timer->stop();
    timer->deleteLater();
    if (modal == nullptr) {
      ADD_FAILURE() << "no modal window opened";
      return;
    }
    answer(modal);
    if (QApplication::activeModalWidget() == modal) modal->close();
  });
  timer->start(10);
}

TEST_F(ConverterWindow, TypedNamesGetTheModelSuffix) {
  fs::create_directory(P("out"));
  const std::string source = P("house.plm");
  WriteModel(source);
  Start();
  Child<QComboBox>("cboVersion")->setCurrentIndex(7);
  struct Case {
    const char* typed;
    const char* written;
  };
  const Case cases[] = {
      {"out/typed", "out/typed.plm"},
      {"out/name.v2", "out/name.v2.plm"},  // another suffix is not the model's
      {"out/upper.PLM", "out/upper.PLM"},
      {"out/kept.plm", "out/kept.plm"},
  };
  for (const Case& c : cases) {
    const Said said = Convert(source, P(c.typed));
    EXPECT_EQ(said.detail, QStringLiteral("已保存为PD2014版本：\n") + QString::fromStdString(P(c.written))) << c.typed;
    EXPECT_EQ(VersionOf(P(c.written))[0], 14) << c.typed;
  }
  EXPECT_FALSE(fs::exists(P("out/typed")));
  EXPECT_FALSE(fs::exists(P("out/name.v2")));
  EXPECT_EQ(m_launches.size(), 4u);

  // The dialog asked about the name typed, not about the one with the suffix: that one is not
  // replaced unasked.
  Write(P("out/taken.plm"), "keep");
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    QString asked;
    AnswerNextModal([&](QWidget* modal) {
      auto* question = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(question, nullptr);
      asked = question->text();
      question->button(answer)->click();
    });
    const Said said = Convert(source, P("out/taken"));
    EXPECT_EQ(asked, QString::fromStdString(P("out/taken.plm")) + QStringLiteral(" 已存在。\n要替换它吗？"));
    if (answer == QMessageBox::No) {
      EXPECT_EQ(said.icon, QMessageBox::NoIcon);  // nothing converted, nothing said
      EXPECT_EQ(Read(P("out/taken.plm")), "keep");
      EXPECT_EQ(m_launches.size(), 4u);
    } else {
      EXPECT_EQ(said.icon, QMessageBox::Information);
      EXPECT_EQ(VersionOf(P("out/taken.plm"))[0], 14);
    }
  }
}

TEST_F(ConverterWindow, TheToolkitsSaveDialogProposesAndAppendsTheSuffix) {
  fs::create_directory(P("models"));
  const std::string source = P("models/house.plm");
  WriteModel(source);
  SetFileDialogs({});  // the toolkit's own dialog, answered by typing
  Start();
  Child<QComboBox>("cboVersion")->setCurrentIndex(7);
  struct Case {
    QString typed;  // empty: the proposal accepted
    std::string written;
    int listed;  // model files the dialog lists
  };
  const Case cases[] = {{QString(), "models/house_PD2014.plm", 1}, {QStringLiteral("typed"), "models/typed.plm", 2}};
  for (const Case& c : cases) {
    QString proposed;
    AnswerNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("保存PLM文件"));
      proposed = dialog->selectedFiles().value(0);
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      // The folder is listed in the background, and a listed file of the proposed name is
      // selected when it arrives: typing starts once the listing is there, as for a user.
      auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
      ASSERT_NE(view, nullptr);
      EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == c.listed; }, 10000));
      QTest::qWait(50);
      if (!c.typed.isEmpty()) name->setText(c.typed);
      QTest::keyClick(name, Qt::Key_Return);
    });
    const Said said = Convert(source, "");
    EXPECT_EQ(proposed, QString::fromStdString(P("models/house_PD2014.plm")));
    EXPECT_EQ(said.detail, QStringLiteral("已保存为PD2014版本：\n") + QString::fromStdString(P(c.written)));
    EXPECT_EQ(VersionOf(P(c.written))[0], 14) << c.written;
  }
  EXPECT_FALSE(fs::exists(P("models/typed")));
}

TEST_F(ConverterWindow, EveryTextIsWhole) {
  UiMain& window = Start();
  window.show();
  QApplication::processEvents();
  ExpectEveryTextWhole(window);
}

TEST_F(ConverterWindow, DropsAcceptTheFirstFileOnlyWhenItIsAModel) {
  Start();
  const int dropped = CountOf(kEventFileDropped);
  EXPECT_FALSE(DragAndDrop({"/x/a.txt", "/x/b.plm"}));
  EXPECT_FALSE(DragAndDrop({}));
  EXPECT_FALSE(DragAndDrop({"/x/plm"}));
  EXPECT_EQ(CountOf(kEventFileDropped), dropped);
  EXPECT_EQ(Child<QComboBox>("cboFile")->currentText(), "");

  EXPECT_TRUE(DragAndDrop({"/x/Y.PLM", "/x/z.txt"}));
  EXPECT_EQ(Child<QComboBox>("cboFile")->currentText(), "/x/Y.PLM");
  ASSERT_EQ(Converter().GetRecentCount(), 1);
  EXPECT_STREQ(Converter().GetRecentFile(0), "/x/Y.PLM");
  EXPECT_EQ(CountOf(kEventFileDropped), dropped + 1);
  EXPECT_EQ(Child<QComboBox>("cboFile")->count(), 0);  // the list follows at the next conversion
}

TEST_F(ConverterWindow, PickCancelAndAnEmptyBox) {
  Start();
  const int picked = CountOf(kEventFilePicked);
  Child<QComboBox>("cboFile")->setEditText("/start/here.plm");
  m_openAnswer = "/m/p q.plm";
  Child<QPushButton>("btnSelect")->click();
  ASSERT_EQ(m_opened.size(), 1u);
  EXPECT_EQ(m_opened[0].caption, QStringLiteral("打开PLM文件"));
  EXPECT_EQ(m_opened[0].start, "/start/here.plm");
  EXPECT_EQ(m_opened[0].filter, kFilter);
  EXPECT_EQ(Child<QComboBox>("cboFile")->currentText(), "/m/p q.plm");
  ASSERT_EQ(Converter().GetRecentCount(), 1);
  EXPECT_STREQ(Converter().GetRecentFile(0), "/m/p q.plm");
  EXPECT_EQ(CountOf(kEventFilePicked), picked + 1);

  m_openAnswer.clear();  // cancelled
  Child<QPushButton>("btnSelect")->click();
  EXPECT_EQ(m_opened.size(), 2u);
  EXPECT_EQ(Child<QComboBox>("cboFile")->currentText(), "/m/p q.plm");
  EXPECT_EQ(Converter().GetRecentCount(), 1);
  EXPECT_EQ(CountOf(kEventFilePicked), picked + 1);

  Child<QComboBox>("cboFile")->setEditText("");
  m_saveAnswer = QString::fromStdString(P("never.plm"));
  Child<QPushButton>("btnConvert")->click();
  EXPECT_TRUE(m_saved.empty());
  EXPECT_FALSE(fs::exists(P("never.plm")));
}

TEST_F(ConverterWindow, StoredVersionIsSelectedAndTheClosingOneStored) {
  struct Case {
    const char* stored;
    int selected;
  };
  const Case cases[] = {{"7", 7}, {"0", 0}, {"13", 12}, {"-1", 12}, {"x", 0}};
  fs::create_directories(P("data/vexil/pdcvt"));
  for (const Case& c : cases) {
    Write(SettingsFile(), std::string("<Setting version=\"2\" pdversion=\"") + c.stored + "\"/>");
    Start();
    EXPECT_EQ(Child<QComboBox>("cboVersion")->currentIndex(), c.selected) << c.stored;
    Close();
  }
  Write(SettingsFile(), "<Setting version=\"2\" pdversion=\"7\"/>");
  Start();
  EXPECT_EQ(Child<QComboBox>("cboVersion")->currentText(), "PD2014");
  Child<QComboBox>("cboVersion")->setCurrentIndex(0);
  m_window->show();
  Child<QPushButton>("btnClose")->click();
  EXPECT_FALSE(m_window->isVisible());
  EXPECT_EQ(Converter().GetInt("pdversion", -1), 0);
  Close();
  EXPECT_EQ(Read(SettingsFile()), std::string(cSetting::kDeclaration) + "<Setting pdversion=\"0\" version=\"2\"/>\r\n");
}

TEST_F(ConverterWindow, ConvertUnderXvfb) {
  if (QGuiApplication::platformName() != "xcb") {
    GTEST_SKIP() << "runs on a virtual display, as the entry pd_converter_tests/xvfb";
  }
  // The library's debug output is not asked for; the file manager is a stand-in on the PATH
  // that records its arguments, started by the host's own launcher.
  m_variables.push_back(std::make_unique<ScopedVariable>("PD_DEBUG_OUTPUT", nullptr));
  fs::create_directory(P("bin"));
  Write(P("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PDCVT_TEST_OPENED.part\"\n"
                           "mv \"$PDCVT_TEST_OPENED.part\" \"$PDCVT_TEST_OPENED\"\n");
  ::chmod(P("bin/xdg-open").c_str(), 0755);
  const char* path = std::getenv("PATH");
  m_variables.push_back(std::make_unique<ScopedVariable>("PATH", (P("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str()));
  m_variables.push_back(std::make_unique<ScopedVariable>("PDCVT_TEST_OPENED", P("opened.txt").c_str()));
  SetFileManagerLauncher({});

  const std::string source = P("models/house.plm");
  fs::create_directories(P("models/folder.plm"));
  fs::create_directory(P("out"));
  WriteModel(source);  // the real library, bound by the window's converter object
  ASSERT_TRUE(converter_test::WriteNewerModel(source, P("models/newer.plm")));
  ASSERT_TRUE(converter_test::WriteForeignModel(source, P("models/foreign.plm")));
  converter_test::WriteTruncatedModel(source, P("models/damaged.plm"));
  Write(P("out/readonly.plm"), "kept");
  ::chmod(P("out/readonly.plm").c_str(), 0444);

  UiMain& window = Start();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ExpectEveryTextWhole(window);
  QComboBox* version = Child<QComboBox>("cboVersion");
  version->setFocus();
  for (int step = 0; step < 5; ++step) QTest::keyClick(version, Qt::Key_Up);
  ASSERT_EQ(version->currentText(), "PD2014");

  // A damaged file: the window says so and stays open on it for the screenshot; the library
  // writes nothing to the caller's error stream.
  const QString failed = QStringLiteral("转换失败");
  Child<QComboBox>("cboFile")->setEditText(QString::fromStdString(P("models/damaged.plm")));
  m_saveAnswer = QString::fromStdString(P("out/damaged.plm"));
  testing::internal::CaptureStderr();
  QTest::mouseClick(Child<QPushButton>("btnConvert"), Qt::LeftButton);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  auto* box = window.findChild<QMessageBox*>(QStringLiteral("resultBox"));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
  QTest::qWait(50);
  EXPECT_TRUE(SaveScreenshot(window, ScreenshotPath("failed")));
  const Said damaged = TakeResult();
  EXPECT_EQ(damaged.icon, QMessageBox::Warning);
  EXPECT_EQ(damaged.heading, failed);
  EXPECT_EQ(damaged.detail, QStringLiteral("无法读取文件：\n") + QString::fromStdString(P("models/damaged.plm")));

  // Asked for, the same load's lines do reach the error stream.
  {
    ScopedVariable asked("PD_DEBUG_OUTPUT", "stderr");
    testing::internal::CaptureStderr();
    Convert(P("models/damaged.plm"), P("out/damaged.plm"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("throw CArchiveException: "), std::string::npos);
  }

  struct Case {
    std::string source;
    std::string target;
    QString detail;
  };
  const Case cases[] = {
      {P("models/missing.plm"), P("out/a.plm"), QStringLiteral("无法读取文件：\n") + QString::fromStdString(P("models/missing.plm"))},
      {P("models/folder.plm"), P("out/a.plm"), QStringLiteral("无法读取文件：\n") + QString::fromStdString(P("models/folder.plm"))},
      {P("models/foreign.plm"), P("out/a.plm"), QStringLiteral("不是PLM模型文件：\n") + QString::fromStdString(P("models/foreign.plm"))},
      {P("models/newer.plm"), P("out/a.plm"),
       QStringLiteral("文件由更新的版本写入，无法读取：\n") + QString::fromStdString(P("models/newer.plm"))},
      {source, P("out/readonly.plm"), QStringLiteral("无法写入文件：\n") + QString::fromStdString(P("out/readonly.plm"))},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const Said said = Convert(c.source, c.target);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.source;
    EXPECT_EQ(said.icon, QMessageBox::Warning) << c.source;
    EXPECT_EQ(said.heading, failed) << c.source;
    EXPECT_EQ(said.detail, c.detail) << c.source;
  }
  EXPECT_EQ(Read(P("out/readonly.plm")), "kept");
  EXPECT_FALSE(fs::exists(P("out/a.plm")));
  // No library to call.
  PDCVT_BOUND(PDModelCreateFromFile) = nullptr;
  EXPECT_EQ(Convert(source, P("out/a.plm")).detail,
            QStringLiteral("模型库无法加载，不能读取：\n") + QString::fromStdString(source));
  BindModelLibrary();
  EXPECT_FALSE(fs::exists(P("opened.txt")));  // no failure opened the file manager

  // Success: the proposed name, accepted as it stands, gets the model suffix.
  ASSERT_TRUE(DragAndDrop({QString::fromStdString(source)}));
  m_acceptProposal = true;
  m_saved.clear();
  QTest::mouseClick(Child<QPushButton>("btnConvert"), Qt::LeftButton);
  const std::string target = P("models/house_PD2014.plm");
  ASSERT_EQ(m_saved.size(), 1u);
  EXPECT_EQ(m_saved[0].start, QString::fromStdString(target));
  EXPECT_EQ(VersionOf(target), (std::array<int32_t, 3>{14, 0, 1}));
  box = window.findChild<QMessageBox*>(QStringLiteral("resultBox"));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
  QTest::qWait(50);
  EXPECT_TRUE(SaveScreenshot(window, ScreenshotPath("converted")));
  const Said converted = TakeResult();
  EXPECT_TRUE(window.grab().save(QStringLiteral(PDCVT_TEST_SCREENSHOT)));  // the window itself after it
  EXPECT_EQ(converted.icon, QMessageBox::Information);
  EXPECT_EQ(converted.heading, QStringLiteral("转换完成"));
  EXPECT_EQ(converted.detail, QStringLiteral("已保存为PD2014版本：\n") + QString::fromStdString(target));
  // The stand-in file manager was started on the target's folder.
  for (int wait = 0; wait < 1000 && !fs::exists(P("opened.txt")); ++wait) QTest::qWait(10);
  EXPECT_EQ(Read(P("opened.txt")), P("models") + "\n");

  // A typed name without the suffix gets it too.
  m_acceptProposal = false;
  EXPECT_EQ(Convert(source, P("out/typed")).icon, QMessageBox::Information);
  EXPECT_EQ(VersionOf(P("out/typed.plm"))[0], 14);

  EXPECT_EQ(Child<QComboBox>("cboFile")->count(), 1);
  EXPECT_EQ(Child<QComboBox>("cboFile")->currentText(), QString::fromStdString(source));
  QTest::mouseClick(Child<QPushButton>("btnClose"), Qt::LeftButton);
  EXPECT_EQ(Converter().GetInt("pdversion", -1), 7);
}

}  // namespace main_window_test
