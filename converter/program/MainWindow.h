#pragma once
// The converter's only window: a fixed-size form in which the user names a model file (typed,
// picked, dropped, passed with "-file" or taken from the recent files), picks a target version
// and converts. Everything else goes to the converter object, which the window's construction
// makes. main builds it, shows it and runs the event loop while it is open, releases the
// converter object, then destroys it.

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QMessageBox;

namespace pdcvt {

enum class ConversionResult;
class UiMainForm;
class cViewHost;

// The file dialogs the window opens, as (parent, caption, start path, filter) -> chosen path,
// empty when cancelled. Tests answer them; an unset one is the toolkit's own dialog.
struct FileDialogs {
  std::function<QString(QWidget*, const QString&, const QString&, const QString&)> open;
  std::function<QString(QWidget*, const QString&, const QString&, const QString&)> save;
};
void SetFileDialogs(FileDialogs dialogs);

// The page the web view opens, when there is one.
inline constexpr const char16_t* kWebPageAddress = u"about:blank";

class UiMain : public QMainWindow {
  Q_OBJECT

 public:
  UiMain(QWidget* parent, Qt::WindowFlags flags);
  ~UiMain() override;

  // cboFile's list from the recent files, newest first, the newest selected.
  void RefreshRecentFiles();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void btnSelect_OnClicked();
  void btnConvert_OnClicked();
  void btnClose_OnClicked();

 private:
  // Says in the window what the conversion came to: for which file, and why it failed.
  void ShowResult(ConversionResult result, const QString& source, const QString& target, const QString& versionName);

  std::unique_ptr<UiMainForm> m_form;
  cViewHost* m_viewHost = nullptr;  // never released: it lives until the process ends
  QPointer<QMessageBox> m_resultBox;  // the last conversion's answer while it is open
};

// The target the save dialog proposes: the source cut at the last "." of its file name (a dot
// in a folder name does not count), then "_", the version's name and ".plm".
QString ProposeTarget(const QString& source, const QString& versionName);
// The chosen target as written: ".plm" added unless it ends so (letters in any case).
QString WithModelSuffix(const QString& target);

// Builds the main window; its construction makes the converter object (its first
// cSingleton<cPdConvert>::GetInstance).
std::unique_ptr<QWidget> CreateMainWindow();

}  // namespace pdcvt
