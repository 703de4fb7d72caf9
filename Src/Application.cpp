/*
 * Carries the program through start-up and shutdown around the Qt event loop. prepare() works on
 * Qt attributes and the environment, so it comes before the QApplication object, and
 * setupApplication() comes after it. The switches are kept in m_switches: start() picks server and
 * renderer from them, finish() the arguments for a restart. start() creates the MainObject last,
 * once configuration, translation, font and client library have been dealt with, and finish()
 * takes things down and frees the instance lock before launching a successor. Quit signals pass
 * through a pipe into the event loop, so they end it like a normal quit.
 */
#include "Application.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QLocale>
#include <QLockFile>
#include <QPalette>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTranslator>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "Dialog/TipToastTool.h"
#include "Info/GroupInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/SdkManager.h"
#include "ProxyStyle.h"
#include "Utils/LogUtils.h"
#include "Utils/ResUtils.h"
#include "Window/MainObject.h"

namespace {

// Read end at index 0, write end at 1; -1 means not created yet. It is global because a signal
// handler gets no object to work on.
int g_signalPipe[2] = {-1, -1};

// The write end is non-blocking: if the pipe is full the write fails at once instead of hanging
// the handler, and the bytes already waiting are enough to wake the notifier.
void onQuitSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the notifier does the rest on the GUI thread.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

QString icon(const char *name) { return ResUtils::getIconPath(name, ResUtils::Normal); }
// QColor::name() yields #RRGGBB, so an alpha value in the colour does not reach the style sheet.
QString code(int c) { return ResUtils::getColor(c).name(); }

}  // namespace

// Lower-casing makes -T and -t the same switch. Later tests compare whole entries, so "-to" counts
// neither as -t nor as -o.
QStringList Application::switchList(int argc, char **argv) {
    QStringList switches;
    for (int i = 0; i < argc; ++i) switches << QString::fromLocal8Bit(argv[i]).toLower();
    return switches;
}

// Qt reads these settings while QApplication is being built, so setting them later has no full
// effect. PassThrough keeps fractional factors: a screen at 150 % scales by 1.5, not by a rounded
// whole number.
void Application::prepare(const QStringList &switches) {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    // Software OpenGL. On Linux the choice is Mesa's LIBGL_ALWAYS_SOFTWARE, and xcb loads GLX while the application
    // object is built, so unlike QT_OPENGL_DLL it has to be set before that object exists.
    if (switches.contains("-o")) qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
}

void Application::setupApplication() {
    GroupInfo::registerMetaType();
    qRegisterMetaType<QVariant>("QVariant");
    // QApplication takes ownership of the style, so nothing here deletes it.
    QApplication::setStyle(new ProxyStyle);
    qSetMessagePattern(
        "[%{time yyyy-MM-dd hh:mm:ss:zzz}] [%{type}] [%{file} %{line}] [%{function}()]: %{message}");
    QCoreApplication::setOrganizationName("Tamsa");
    QCoreApplication::setApplicationName("OrvelPro");
    QCoreApplication::setApplicationVersion("2.3.5.4");
    ResUtils::initStateNames();
    applyGlobalStyle();
}

// applyGlobalStyle() joins the pieces without a separator, so each piece must consist of complete
// rules. Eight-digit colours carry their alpha first: #99D2D2D2 has 0x99 = 153 of 255, which is 60
// % opaque.
QStringList Application::styleSheetPieces() {
    QStringList pieces;
    pieces << QStringLiteral(
                  "QCheckBox{font-size:14px;}"
                  "QCheckBox::indicator{width:16px;height:16px;}"
                  "QCheckBox::indicator:unchecked{image:url(%1);}"
                  "QCheckBox::indicator:checked{image:url(%2);}")
                  .arg(icon("btn_unchecked"), icon("btn_checkedBox"));
    // One arg() call with several strings fills the markers in a single pass and fills a repeated
    // marker everywhere: %1 gives the closed box and its open list the same border colour.
    pieces << QStringLiteral(
                  "QComboBox{color:#333333;border:1px solid %1;border-radius:4px;background:transparent;"
                  "padding-left:10px;padding-right:10px;}"
                  "QComboBox::down-arrow{margin-right:15px;width:16px;height:16px;border-image:url(%2);}"
                  "QComboBox::down-arrow:on{border-image:url(%3);}"
                  "QComboBox::down-arrow:disabled{border-image:none;}"
                  "QComboBox::drop-down{background:transparent;border:none;}"
                  "QComboBox QListView{border:1px solid %1;}"
                  "QComboBox QListView::item{color:#666666;background:#FFFFFF;height:36px;padding-left:10px;}"
                  "QComboBox QListView::item:hover,QComboBox QListView::item:selected:active{color:%4;"
                  "background:#F4F7FF;}")
                  .arg(code(16), icon("combobox_arrow"), icon("combobox_arrow_checked"), code(3));
    pieces << QStringLiteral(
        "QScrollBar{background:#FFFFFF;}"
        "QScrollBar:vertical{width:6px;margin:0px;border:none;border-radius:0px;}"
        "QScrollBar::handle:vertical{border:none;border-radius:3px;background:#99D2D2D2;max-width:6px;}"
        "QScrollBar::handle:vertical:hover,QScrollBar::handle:vertical:pressed{background:#AAAAAA;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{width:0px;height:0px;}");
    pieces << QString();
    pieces << QStringLiteral(
                  "QMenu{background:#FFFFFF;margin:4px;padding-top:6px;padding-bottom:6px;border-radius:6px;}"
                  "QMenu::item{font-size:16px;color:#666666;padding:0px 20px 0px 15px;height:40px;margin:0px;"
                  "background:transparent;}"
                  "QMenu::item:selected,QMenu::item:hover,QMenu::item:checked{color:%1;background:#F4F7FF;}"
                  "QMenu::item:disabled{color:#7FAAAAAA;background:transparent;}"
                  "QMenu::icon{left:10px;}"
                  "QMenu::right-arrow{right:10px;width:14px;height:14px;"
                  "image:url(:/Icon/Icon/Normal/arrow_right.png);}"
                  "QMenu::indicator{width:0px;height:1px;}")
                  .arg(code(3));
    pieces << QStringLiteral(
        "QTreeView{border:none;background:#FFFFFF;}"
        "QTreeView::item{height:46px;color:#666666;margin:0px;background:transparent;}");
    pieces << QStringLiteral(
        "QToolTip{line-height:30px;border:none;margin:1px;padding:3px;font-size:12px;background:#E0FFFFFF;"
        "color:#666666;}");
    // The handle is taller than its groove and needs a negative margin to stick out evenly: (14 -
    // 6) / 2 = 4 pixels above and below. The radius 7 is half of 14, which makes it a circle.
    pieces << QStringLiteral(
                  "QSlider::groove:horizontal{height:6px;border:none;}"
                  "QSlider::handle:horizontal{background:%1;width:14px;height:14px;margin:-4px 0px;"
                  "border-radius:7px;}"
                  "QSlider::add-page:horizontal{background:#F4F7FF;border-radius:3px;}"
                  "QSlider::sub-page:horizontal{background:%1;border-radius:3px;}")
                  .arg(code(3));
    return pieces;
}

// Needs the application object, since it works through qApp. The font set here is provisional:
// loadFont() replaces it unless the font file exists but yields no family.
void Application::applyGlobalStyle() {
    QFont font(QStringLiteral("Segoe UI, 微软雅黑"));
    font.setPixelSize(16);
    QApplication::setFont(font);
    QPalette palette = QApplication::palette();
    const QBrush background(ResUtils::getColor(11, 1.0));
    const QBrush text(ResUtils::getColor(1, 1.0));
    // The same brushes go to all colour groups, so disabled and inactive widgets differ from
    // active ones only where the style sheet says so.
    palette.setBrush(QPalette::All, QPalette::Window, background);
    palette.setBrush(QPalette::All, QPalette::Base, background);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::BrightText, QPalette::Text, QPalette::ButtonText})
        palette.setBrush(QPalette::All, role, text);
    QApplication::setPalette(palette);
    qApp->setStyleSheet(styleSheetPieces().join(QString()));
}

// Two processes exclude each other only if both arrive at the same path, so the folder choice and
// the key must stay the same for every start. An empty answer means there is no runtime folder,
// and the temp folder takes its place.
QString Application::instanceLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + "/" + kInstanceKey + ".lock";
}

// The result follows the order of this list, not that of the command line: "-a -o -t" becomes "-t
// -o".
QStringList Application::restartArguments(const QStringList &switches) {
    QStringList arguments;
    for (const char *kept : {"-t", "-o"})
        if (switches.contains(kept)) arguments << kept;
    return arguments;
}

// startDetached() lets the new process outlive this one. setProcessStarter() can put another
// function in its place before finish() uses it.
Application::Application(const QStringList &switches) : m_switches(switches) {
    m_starter = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
}

// Matters when start() ran without finish(): finish() sets the pointer to null, and deleting null
// does nothing.
Application::~Application() {
    delete m_mainObject;
}

void Application::setProcessStarter(ProcessStarter starter) { m_starter = std::move(starter); }

// The first probe does not wait, so the tries fall at about 0, 100 and 200 ms, which gives a
// process that is just ending time to let go. On success m_guard holds the lock until finish() or
// the destructor; on failure it is dropped again.
bool Application::acquireInstanceGuard() {
    m_guard = std::make_unique<QLockFile>(instanceLockPath());
    // Age never makes the lock stale; a holder that died does (its pid is gone), and the lock is taken over.
    m_guard->setStaleLockTime(0);
    for (int probe = 0; probe < 3; ++probe) {
        if (probe) QThread::msleep(100);
        if (m_guard->tryLock(0)) return true;
    }
    m_guard.reset();
    return false;
}

// The language number is the index into kFiles: 1 is simplified Chinese, 2 English and 3
// traditional Chinese. Slot 0 has no file, and the array must grow with any new language. A file
// that fails to load leaves the source texts in use.
void Application::loadTranslation() {
    static const char *const kFiles[] = {nullptr, ":/Trans/Translation/language_zh_CN.qm",
                                         ":/Trans/Translation/language_en.qm",
                                         ":/Trans/Translation/language_zh_TW.qm"};
    const int language = ResUtils::getLanguage();
    QLocale::setDefault(QLocale(language == 2 ? QLocale::English : QLocale::Chinese, QLocale::AnyCountry));
    m_translator = std::make_unique<QTranslator>();
    if (!m_translator->load(kFiles[language]))
        qWarning() << "翻译文件加载失败:" << kFiles[language];
    else
        qInfo() << "翻译文件:" << kFiles[language];
    // Qt keeps only the pointer, so m_translator must own the object for as long as it is
    // installed. Texts are looked up when tr() runs, which is why this comes before the windows
    // are built.
    QCoreApplication::installTranslator(m_translator.get());
}

// A missing file leads to a named system font. A file that Qt cannot read gives the id -1 and an
// empty family list, and the font from applyGlobalStyle() then stays.
void Application::loadFont() {
    const QString path = QCoreApplication::applicationDirPath() + "/Font/orvel.ttf";
    if (QFileInfo::exists(path)) {
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            QFont font(families.first());
            font.setPixelSize(16);
            QApplication::setFont(font);
        }
        return;
    }
    qWarning() << "加载字体文件失败！" << path;
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(16);
    QApplication::setFont(font);
}

// A signal handler must not call Qt, so it only writes a byte, and the notifier quits from the
// event loop. The pipe is made on the first call and reused later. If it cannot be made, the
// signals keep their previous handling.
void Application::catchQuitSignals() {
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_signalNotifier.get(), &QSocketNotifier::activated, [] {
        // Empties the pipe, since the notifier would keep firing for unread bytes. The loop ends
        // because a non-blocking read fails once nothing is left, so the bytes of several signals
        // are taken together.
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets many interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void Application::startLog() {
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + "/plugins/");
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + "/lib/");
    LogUtils::instance()->start();
}

void Application::start() {
    ConfigManager *config = ConfigManager::instance();
    if (m_switches.contains("-o")) {
        qInfo() << "使用opengl32sw";
        qputenv("QT_OPENGL_DLL", "./opengl32sw.dll");
    }
    // Client data is cleared only when the server choice differs from the stored one, and before
    // initSdk() runs. With false stored, -t clears and stores true; the next start with -t clears
    // nothing; a start without it clears again and stores false.
    if (m_switches.contains("-t")) {
        qInfo() << "测试环境启动";
        if (!config->getServerType()) SdkManager::instance()->clearSdkData();
        config->setServerType(true);
    } else {
        if (config->getServerType()) SdkManager::instance()->clearSdkData();
        config->setServerType(false);
    }
    qInfo() << (m_switches.contains("-a") ? "开机自启动" : "手动启动");
    QApplication::setWindowIcon(QIcon(ResUtils::getIconPixmap("app_logo", ResUtils::Normal)));
    loadTranslation();
    loadFont();
    TipToastTool::instance();
    SdkManager::instance()->initSdk();
    // Sign-out closes the main window before the sign-in window opens again: the program ends only when asked.
    QApplication::setQuitOnLastWindowClosed(false);
    m_mainObject = new MainObject;
}

// A restart returns 0 because 778 is only a mark between the event loop and this method. As a
// process exit status, which keeps eight bits, it would arrive as 778 - 3 * 256 = 10.
int Application::finish(int code) {
    SdkManager::uninitSdk();
    const bool restart = code == kRestartCode;
    if (restart)
        qInfo() << "\n-----------------------------程序重启---------------------------------------\n";
    else
        qInfo() << "\n-----------------------------程序退出---------------------------------------\n\n\n";
    LogUtils::instance()->stop();
    delete m_mainObject;
    m_mainObject = nullptr;
    // Comes after the MainObject is deleted, so texts translated during its destruction are still
    // found.
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    // The new process probes the guard for only about 300 ms: it must be free before that process exists.
    m_guard.reset();
    if (restart) {
        m_starter(QCoreApplication::applicationFilePath(), restartArguments(m_switches));
        return 0;
    }
    return code;
}
