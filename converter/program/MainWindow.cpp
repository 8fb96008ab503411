#include "MainWindow.h"

#include "PdConvert.h"
#include "UsageStats.h"
#include "ViewHost.h"
#include "ui_UiMain.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QUrl>

#include <utility>

// Outside every namespace: the resource initialiser is declared where this expands. Naming it
// also keeps the resources linked when the window comes from a static library.
static void pdcvt_main_window_init_resources() { Q_INIT_RESOURCE(PDConvert); }

namespace pdcvt {

class UiMainForm : public Ui::MainWindow {};

namespace main_window_detail {

FileDialogs g_dialogs;

const QString& Filter() {
  static const QString filter = QStringLiteral("Plandrix文件(*.plm);;");
  return filter;
}

cPdConvert& Converter() { return *cSingleton<cPdConvert>::GetInstance(); }

// Narrow text is UTF-8 here.
QString FromNarrow(const char* text) { return QString::fromUtf8(text); }
QByteArray ToNarrow(const QString& text) { return QDir::toNativeSeparators(text).toUtf8(); }

const QString& ModelSuffix() {
  static const QString suffix = QStringLiteral(".plm");
  return suffix;
}

// The save dialog with the model suffix as its default, so that a typed name without a suffix
// gets it (and the overwrite question is asked for the name that will be written).
QString AskSaveTarget(QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
  QFileDialog dialog(parent, caption, start, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(ModelSuffix().mid(1));
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

// What the window says after a conversion: a heading and the file with what happened to it.
struct ResultText {
  bool failed;
  QString heading;
  QString detail;
};
ResultText DescribeResult(ConversionResult result, const QString& source, const QString& target,
                          const QString& versionName) {
  const QString failed = QStringLiteral("转换失败");
  switch (result) {
    case ConversionResult::kConverted:
      return {false, QStringLiteral("转换完成"), QStringLiteral("已保存为%1版本：\n%2").arg(versionName, target)};
    case ConversionResult::kNoLibrary:
      return {true, failed, QStringLiteral("模型库无法加载，不能读取：\n%1").arg(source)};
    case ConversionResult::kCannotRead:
      return {true, failed, QStringLiteral("无法读取文件：\n%1").arg(source)};
    case ConversionResult::kNotAModel:
      return {true, failed, QStringLiteral("不是PLM模型文件：\n%1").arg(source)};
    case ConversionResult::kNewerVersion:
      return {true, failed, QStringLiteral("文件由更新的版本写入，无法读取：\n%1").arg(source)};
    case ConversionResult::kCannotWrite:
      return {true, failed, QStringLiteral("无法写入文件：\n%1").arg(target)};
    case ConversionResult::kFailed:
      break;
  }
  return {true, failed, QStringLiteral("模型库处理文件时出错：\n%1").arg(source)};
}

// A relative path names a file of the folder the program runs in now; made whole, it names the
// same file in the recent files of a later start from another folder. Absolute paths stay as given.
QString FromWorkingFolder(const QString& path) {
  if (path.isEmpty() || !QDir::isRelativePath(path)) return path;
  return QDir::toNativeSeparators(QDir::current().absoluteFilePath(path));
}

// The local file of the first URL only; empty when it has none.
QString FirstLocalFile(const QMimeData* data) {
  if (data == nullptr) return QString();
  const QList<QUrl> urls = data->urls();
  return urls.isEmpty() ? QString() : urls.first().toLocalFile();
}

}  // namespace main_window_detail

void SetFileDialogs(FileDialogs dialogs) { main_window_detail::g_dialogs = std::move(dialogs); }

QString ProposeTarget(const QString& source, const QString& versionName) {
  const int slash = source.lastIndexOf(QLatin1Char('/'));
  const int dot = source.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > slash ? source.left(dot) : source;
  return stem + QLatin1Char('_') + versionName + main_window_detail::ModelSuffix();
}

QString WithModelSuffix(const QString& target) {
  const QString& suffix = main_window_detail::ModelSuffix();
  return target.endsWith(suffix, Qt::CaseInsensitive) ? target : target + suffix;
}

UiMain::UiMain(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags), m_form(new UiMainForm) {
  using namespace main_window_detail;
  pdcvt_main_window_init_resources();
  m_form->setupUi(this);
  setWindowIcon(QIcon(QStringLiteral(":/newPrefix/pdcvt.png")));

  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
  setAcceptDrops(true);
  setFixedSize(size());

  m_form->cboFile->setItemDelegate(new QStyledItemDelegate(this));
  m_form->cboVersion->setItemDelegate(new QStyledItemDelegate(this));

  auto* credits = new QLabel(QStringLiteral("Vexil · PlandrixAPI"), this);
  credits->setStyleSheet(QStringLiteral("color:grey;"));
  credits->setAlignment(Qt::AlignCenter);
  m_form->statusBar->addWidget(credits, 1);

  // The first use of the converter object: it reads the settings and binds the model library.
  Converter().SetMainWindow(static_cast<std::uintptr_t>(winId()));
  RefreshRecentFiles();

  if (const char* file = Converter().GetOption("-file")) {
    const QString given = FromNarrow(file);
    const QString path = FromWorkingFolder(given);
    m_form->cboFile->setEditText(path);
    Converter().AddRecentFile(path == given ? file : ToNarrow(path).constData());
    CountUsageEvent(kEventStartedWithFile, 1);
  } else {
    Converter().InstallShellVerb();
  }

  for (int row = 0; row < Converter().GetVersionCount(); ++row) {
    m_form->cboVersion->addItem(FromNarrow(Converter().GetVersionName(row)));
  }
  int row = Converter().GetInt("pdversion", kDefaultVersionRow);
  if (row < 0 || row >= Converter().GetVersionCount()) row = kDefaultVersionRow;
  m_form->cboVersion->setCurrentIndex(row);

  m_viewHost = createViewHost(kViewHostTypeWeb, static_cast<std::uintptr_t>(m_form->widget->winId()));
  if (m_viewHost != nullptr) m_viewHost->Navigate(kWebPageAddress);

  connect(m_form->btnSelect, &QPushButton::clicked, this, &UiMain::btnSelect_OnClicked);
  connect(m_form->btnConvert, &QPushButton::clicked, this, &UiMain::btnConvert_OnClicked);
  connect(m_form->btnClose, &QPushButton::clicked, this, &UiMain::btnClose_OnClicked);
}

UiMain::~UiMain() = default;

void UiMain::RefreshRecentFiles() {
  m_form->cboFile->clear();
  const int count = main_window_detail::Converter().GetRecentCount();
  for (int at = 0; at < count; ++at) {
    m_form->cboFile->addItem(main_window_detail::FromNarrow(main_window_detail::Converter().GetRecentFile(at)));
  }
  if (count > 0) m_form->cboFile->setCurrentIndex(0);
}

void UiMain::btnSelect_OnClicked() {
  using namespace main_window_detail;
  const QString caption = QStringLiteral("打开PLM文件");
  const QString start = m_form->cboFile->currentText();
  const QString chosen = g_dialogs.open ? g_dialogs.open(this, caption, start, Filter())
                                        : QFileDialog::getOpenFileName(this, caption, start, Filter());
  if (chosen.isEmpty()) return;
  const QString path = QDir::toNativeSeparators(chosen);
  m_form->cboFile->setEditText(path);
  Converter().AddRecentFile(ToNarrow(path).constData());
  CountUsageEvent(kEventFilePicked, 1);
}

void UiMain::btnConvert_OnClicked() {
  using namespace main_window_detail;
  const QString source = FromWorkingFolder(m_form->cboFile->currentText());
  if (source.isEmpty()) return;
  const int row = m_form->cboVersion->currentIndex();
  const QString proposal = ProposeTarget(source, m_form->cboVersion->currentText());
  const QString caption = QStringLiteral("保存PLM文件");
  const QString chosen = g_dialogs.save ? g_dialogs.save(this, caption, proposal, Filter())
                                        : AskSaveTarget(this, caption, proposal, Filter());
  if (chosen.isEmpty()) return;
  // Without the suffix the program's own dialogs, its drop test and the desktop would not know
  // the file. A name that had another suffix was not the one the dialog asked about.
  const QString target = QDir::toNativeSeparators(WithModelSuffix(chosen));
  if (target.size() != chosen.size() && QFileInfo::exists(target) &&
      QMessageBox::question(this, caption, QStringLiteral("%1 已存在。\n要替换它吗？").arg(target),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  ConversionResult result = ConversionResult::kFailed;
  Converter().ConvertModel(ToNarrow(source).constData(), ToNarrow(target).constData(), row, true, &result);
  RefreshRecentFiles();
  ShowResult(result, QDir::toNativeSeparators(source), target, m_form->cboVersion->itemText(row));
}

void UiMain::ShowResult(ConversionResult result, const QString& source, const QString& target,
                        const QString& versionName) {
  const main_window_detail::ResultText text = main_window_detail::DescribeResult(result, source, target, versionName);
  // One answer at a time: the box of an earlier conversion goes.
  if (m_resultBox != nullptr) m_resultBox->close();
  auto* box = new QMessageBox(text.failed ? QMessageBox::Warning : QMessageBox::Information, windowTitle(),
                              text.heading, QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("resultBox"));
  box->setInformativeText(text.detail);
  box->setAttribute(Qt::WA_DeleteOnClose);
  m_resultBox = box;
  // Window-modal and not waited for: the event loop goes on while it is open.
  box->open();
}

void UiMain::btnClose_OnClicked() { close(); }

void UiMain::closeEvent(QCloseEvent* event) {
  // Stored now, written when main releases the converter object.
  main_window_detail::Converter().SetInt("pdversion", m_form->cboVersion->currentIndex());
  QMainWindow::closeEvent(event);
}

void UiMain::dragEnterEvent(QDragEnterEvent* event) {
  const QString path = main_window_detail::FirstLocalFile(event->mimeData());
  if (path.isEmpty()) {
    event->ignore();
    return;
  }
  if (path.endsWith(QStringLiteral(".plm"), Qt::CaseInsensitive)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void UiMain::dropEvent(QDropEvent* event) {
  using namespace main_window_detail;
  const QString path = FirstLocalFile(event->mimeData());
  if (path.isEmpty()) return;
  const QString shown = QDir::toNativeSeparators(path);
  m_form->cboFile->setEditText(shown);
  Converter().AddRecentFile(ToNarrow(shown).constData());
  CountUsageEvent(kEventFileDropped, 1);
}

std::unique_ptr<QWidget> CreateMainWindow() { return std::make_unique<UiMain>(nullptr, Qt::WindowFlags()); }

}  // namespace pdcvt
