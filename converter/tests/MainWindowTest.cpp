#include "MainWindow.h"

#include "LibraryModelFiles.h"
#include "ModelLibrary.h"
#include "PdConvert.h"
#include "ScopedEnvironment.h"
#include "TempFolderTest.h"
#include "UsageStats.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <fstream>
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
  if (g_application == nullptr) g_application = std::make_unique<QApplication>(argc, argv);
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
      return m_saveAnswer;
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


  std::vector<std::string> m_arguments = {"PDConvert"};
  std::vector<std::unique_ptr<ScopedVariable>> m_variables;
  std::vector<std::vector<std::string>> m_launches;
  std::vector<DialogCall> m_opened;
  std::vector<DialogCall> m_saved;
  QString m_openAnswer;
  QString m_saveAnswer;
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
      {"label", {20, 99, 41, 16}, QStringLiteral("PLM文件")},
      {"cboFile", {69, 91, 251, 32}, {}},
      {"btnSelect", {330, 90, 61, 32}, QStringLiteral("选择")},
      {"label_2", {13, 139, 51, 16}, QStringLiteral("转换版本")},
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
      {"/m.old/house", 12, "/m.old/house_PD2019"},
      {"/a/house.plm", 6, "/a/house_PD2013"},
      {"/a/house.x.plm", 0, "/a/house.x_PD3"},
      {"house", 7, "house_PD2014"},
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
  EXPECT_EQ(ProposeTarget("/a/.plm", "PD8"), "/a/_PD8");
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
  const std::string source = P("models/house.plm");
  fs::create_directory(P("models"));
  WriteModel(source);  // the real library, bound by the window's converter object
  UiMain& window = Start();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  ASSERT_TRUE(DragAndDrop({QString::fromStdString(source)}));
  QComboBox* version = Child<QComboBox>("cboVersion");
  version->setFocus();
  for (int step = 0; step < 5; ++step) QTest::keyClick(version, Qt::Key_Up);
  ASSERT_EQ(version->currentText(), "PD2014");

  const std::string target = P("out/house_PD2014.plm");
  m_saveAnswer = QString::fromStdString(target);
  QTest::mouseClick(Child<QPushButton>("btnConvert"), Qt::LeftButton);
  ASSERT_EQ(m_saved.size(), 1u);
  EXPECT_EQ(m_saved[0].start, QString::fromStdString(P("models/house_PD2014")));
  EXPECT_EQ(VersionOf(target), (std::array<int32_t, 3>{14, 0, 1}));
  ASSERT_EQ(m_launches.size(), 1u);
  EXPECT_EQ(m_launches[0], (std::vector<std::string>{"xdg-open", P("out")}));
  EXPECT_EQ(Child<QComboBox>("cboFile")->count(), 1);
  EXPECT_EQ(Child<QComboBox>("cboFile")->currentText(), QString::fromStdString(source));

  QTest::qWait(50);
  EXPECT_TRUE(window.grab().save(QStringLiteral(PDCVT_TEST_SCREENSHOT)));
  QTest::mouseClick(Child<QPushButton>("btnClose"), Qt::LeftButton);
  EXPECT_EQ(Converter().GetInt("pdversion", -1), 7);
}

}  // namespace main_window_test
