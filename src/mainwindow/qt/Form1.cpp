// Before any Qt header: its "slots" keyword would clash with a member name there.
#include "listview/qt/cListViewProgress.h"

#include "mainwindow/qt/Form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <cstdlib>

#include "listview/modLVState.h"
#include "listview/qt/QtListView.h"
#include "mainwindow/FormLayout.h"
#include "mainwindow/MultiConnectionEntry.h"
#include "mainwindow/OpenOrExplain.h"
#include "mainwindow/QueuedEntry.h"
#include "mainwindow/RemovalRules.h"
#include "mainwindow/EndedNotice.h"
#include "mainwindow/qt/DesktopNotifier.h"
#include "mainwindow/qt/Form1Shared.h"
#include "mainwindow/qt/QtListMouse.h"
#include "mainwindow/qt/UrlBox.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/qt/QtScreen.h"
#include "platform/qt/QtShell.h"
#include "popup/qt/Form2.h"

namespace mainwindow::qt {

namespace {

// Twips, the unit the window is laid out in.
constexpr int FormWidth = 14895;
constexpr int FormHeight = 5790;
constexpr int PicConteinerHeight = 650;
constexpr int StatusBarHeight = 375;
constexpr int Command1Width = 1815;
constexpr int PicConteiner2Width = 2950;
constexpr int StatusTextRoom = 2400;  // the least the status bar keeps for its text

struct ColumnLayout {
    const char* header;
    listview::ColumnAlign align;
    int width;  // twips
};

// The order is the column index in the store. FitLastColumn reads the last entry by the store's
// column count, so the store must hold exactly these columns; the last width is that column's
// least width, not a fixed one.
const ColumnLayout Columns[] = {
    {"Nombre", listview::ColumnAlign::Left, 1440},     {"Tipo", listview::ColumnAlign::Centre, 1440},
    {"Estado", listview::ColumnAlign::Left, 1200},     {"Progreso", listview::ColumnAlign::Centre, 1440},
    {"Velocidad", listview::ColumnAlign::Right, 1440}, {"Tiempo restante", listview::ColumnAlign::Right, 1200},
    {"Descargado", listview::ColumnAlign::Right, 1440}, {"URL", listview::ColumnAlign::Left, 4000},
};

const char* const SampleUrls[] = {
    "http://deb.debian.org/debian/README",
    "http://deb.debian.org/debian/dists/bookworm/Release",
    "http://deb.debian.org/debian/dists/bookworm/main/Contents-all.gz",
    "http://ftp.debian.org/debian/ls-lR.gz",
    "http://cdimage.debian.org/debian-cd/current/amd64/iso-cd/SHA256SUMS",
    "http://ftp.gnu.org/gnu/hello/hello-2.12.tar.gz",
    "http://ftp.gnu.org/gnu/gcc/gcc-13.2.0/gcc-13.2.0.tar.xz",
    "http://www.gutenberg.org/cache/epub/2000/pg2000.txt",
    "http://speedtest.tele2.net/10MB.zip",
    "http://ipv4.download.thinkbroadband.com/5MB.zip",
    "http://www.example.com/index.html",
};

using form1::Qs;

// Where the desktop keeps user-dirs.dirs, the names of the user's folders.
std::string DesktopConfigFolder() {
    // A relative path is passed over, as the XDG base directory rules ask, and the usual .config
    // under the home folder serves instead. Both results end in a slash.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/";
    return platform::files::HomeFolder() + ".config/";
}

}  // namespace

// The order matters: the font is set before the controls so that their size hints are measured
// with it, and the logic exists before BuildControls, which hands its downloads and folder to the
// mouse handlers and gives it the simultaneous count. The saved settings and list come later, in
// Form_Load.
Form1::Form1(QWidget* parent, const std::string& programFolder, const std::string& stateFolder) : QWidget(parent) {
    // With no state folder savedList_ stays null, and the saving methods return at once on that.
    if (!stateFolder.empty()) savedList_ = std::make_unique<SavedListFile>(stateFolder);
    setWindowTitle(QString::fromUtf8(Form1Caption));
    setWindowIcon(QIcon(":/parvelio.svg"));
    // The window was laid out around an 8-point face: a larger one would not
    // fit the captions into their places.
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    // Needs the window icon set above, and comes before the first ImgLstAddIcon32, which puts a
    // placeholder in before it tries the picture.
    platform::qt::ImageList::SetPlaceholder(windowIcon());
    ImgLstAddIcon32(ImageList3, "globe_download", true);

    logic_ = std::make_unique<Form1Logic>(
        rows_, static_cast<Form1Services&>(*this), DownloadsFolder(programFolder.empty() ? platform::files::ProgramFolder() : programFolder,
                               platform::files::HomeFolder(), DesktopConfigFolder()),
        [] { return std::make_unique<MultiConnectionEntry>(); });
    BuildControls();
    Timer1.SetCallback([this] {
        logic_->Timer1_Timer();
        SaveListIfChanged();
    });
    Timer1.SetEnabled(true);  // idle until given an interval
    resize(Px(FormWidth), Px(FormHeight));
}

// Stops the ticks first, then lets the painter and the event filters go while the list still
// exists. The list is deleted by hand because QWidget deletes its children only after this class's
// members, store_ among them, are gone.
Form1::~Form1() {
    Timer1.SetEnabled(false);
    progress_.reset();  // ends its subclass of the list
    if (listViewport_) listViewport_->removeEventFilter(this);
    ListView1->removeEventFilter(this);
    listViewport_ = nullptr;
    delete ListView1;  // the view observes the store: it goes first
    ListView1 = nullptr;
}

int Form1::Px(int twips) const { return platform::qt::TwipsToPixelsX(twips, this); }
int Form1::Twips(int pixels) const { return platform::qt::PixelsToTwipsX(pixels, this); }

void Form1::BuildControls() {
    Toolbar1 = new QToolBar(this);
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setIconSize(QSize(32, 32));
    Toolbar1->setGeometry(0, Px(30), Px(24975), Px(600));
    for (int i = 0; i < 5; ++i) {
        Buttons[i] = Toolbar1->addAction(QString());
        // The index is captured by value, one for each button, and passed on counted from 1.
        connect(Buttons[i], &QAction::triggered, this, [this, i] { Toolbar1_ButtonClick(i + 1); });
    }

    PicConteiner2 = new QWidget(Toolbar1);
    PicConteiner2->setGeometry(Px(picConteiner2Left_), Px(120), Px(PicConteiner2Width), Px(375));
    Label2 = new QLabel(QString::fromUtf8("Número de conexiones:"), PicConteiner2);
    Label2->setGeometry(Px(120), Px(80), Px(1815), Px(255));
    // Our face runs wider than the one the place was measured for: the label
    // keeps its right end and grows to the left as far as its text needs; when
    // even the container's left margin is not enough, the container grows to
    // the left by the rest, so the text box never covers the label's end.
    const int labelWidth = std::max(Label2->width(), Label2->sizeHint().width());
    const int labelRight = Label2->geometry().right() + 1 - Px(90);  // a gap before the text box
    // Taking 15 twips a pixel, the label starts at 8 with width 121, so labelRight is 129 - 6 =
    // 123. A text needing 140 pixels gives grow 17 and a label at 123 + 17 - 140 = 0, exactly at
    // the container's edge. A text that fits in 121 gives grow 0 and a label at 2.
    const int grow = std::max(0, labelWidth - labelRight);
    PicConteiner2->setGeometry(PicConteiner2->x() - grow, PicConteiner2->y(), PicConteiner2->width() + grow,
                               PicConteiner2->height());
    Label2->setGeometry(labelRight + grow - labelWidth, Label2->y(), labelWidth, Label2->height());
    Text1 = new QLineEdit("5", PicConteiner2);
    // Typed as well as stepped: a number from 1 to 10, or Up and Down.
    Text1->setValidator(new QIntValidator(1, 10, Text1));
    Text1->installEventFilter(this);
    Text1->setAlignment(Qt::AlignCenter);
    Text1->setGeometry(Px(1920) + grow, 0, Px(855), Px(325));
    // The bar runs 1 (bottom) to 10 (top): its own value is turned round so
    // that the up arrow raises the count.
    VScroll1 = new QScrollBar(Qt::Vertical, PicConteiner2);
    VScroll1->setRange(1, 10);
    VScroll1->setSingleStep(1);
    VScroll1->setPageStep(1);
    VScroll1->setGeometry(Px(2475) + grow, Px(10), Px(285), Px(300));
    // textEdited comes from the user's typing and not from setText, so the bar's handler below
    // does not lead back here. A half-typed or empty text leaves the bar as it was; typing "10"
    // passes through a count of 1 on the way.
    connect(Text1, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok && value >= 1 && value <= 10) SetConnectionCount(value);
    });
    connect(VScroll1, &QScrollBar::valueChanged, this, [this] {
        // When the change came from typing, the text already agrees and is left alone: setText
        // would move the cursor to the end.
        if (Text1->text().toInt() != ConnectionCount()) Text1->setText(QString::number(ConnectionCount()));
        SaveSettingsIfChanged();
    });
    // Moves the bar from its first value, so the handler above runs now, while Spin1 is still
    // null; SaveSettingsIfChanged checks for that.
    SetConnectionCount(5);
    PicConteiner2->raise();

    ListView1 = new listview::qt::QtListView(store_, this);
    ListView1->setGeometry(Px(120), Px(720), Px(14775), Px(3255));
    for (const ColumnLayout& c : Columns) store_.AddColumn(c.header, c.align, Px(c.width));
    // Connected after the columns are added, so that giving them their starting widths does not
    // pass through here.
    connect(ListView1->Header(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        // Widths set by FitLastColumn and ApplySettings are kept out by the flag, else fitting
        // would call itself and half-applied widths could be saved. The last column is left out
        // because its width is worked out from the others.
        if (fittingColumns_ || column == store_.ColumnCount() - 1) return;
        FitLastColumn();  // a column dragged: the URL column gives or takes the difference
        SaveSettingsIfChanged();
    });
    // The popup and the mouse handlers need each other. Each lambda looks its member up when it is
    // called, so form2_ can be built while mouse_ is still null, but must not call back before the
    // next statement has run.
    form2_ = std::make_unique<popup::qt::Form2>([this] { mouse_->Handlers().SetLastItemIndex(0); });
    mouse_ = std::make_unique<QtListMouse>(
        *ListView1, logic_->GetDownloads(), logic_->DownloadsFolderPath(), [this](int row) { logic_->VerificState(row); },
        [this](platform::WindowHandle list, DownloadEntry& download, const std::string& key) {
            DownloadEntry* entry = &download;
            // A queued entry wraps another one, so it is unwrapped before its type is asked. An
            // entry that is no MultiConnectionEntry even then opens no popup.
            if (auto* queued = dynamic_cast<QueuedEntry*>(entry)) entry = &queued->Inner();
            if (auto* d = dynamic_cast<MultiConnectionEntry*>(entry))
                form2_->ShowInfo(list, ListView1, d->Multi(), ImageList1, key);
        },
        [this] { form2_->ClosePopup(); });
    ListView1->onSelectionChanged = [this] { logic_->SelectionChanged(); };
    listViewport_ = ListView1->viewport();
    listViewport_->installEventFilter(this);  // the rows' tool tips and the context menu
    ListView1->installEventFilter(this);      // its keys
    setAcceptDrops(true);

    PicConteiner = new QWidget(this);
    Label1 = new QLabel("URL:", PicConteiner);
    Label1->move(Px(120), Px(195));
    Label1->adjustSize();
    Combo1 = new UrlBox(PicConteiner);
    for (const char* url : SampleUrls) Combo1->addItem(url);
    Combo1->setCurrentIndex(-1);
    Combo1->setGeometry(Px(600), Px(120), Px(FormWidth - 2700), Px(315));
    connect(Combo1, &UrlBox::picked, this, [this](const QString& url) { StartUrl(url.toStdString()); });
    connect(Combo1, &UrlBox::entered, this, [this] { Command1_Click(); });
    Command1 = new QPushButton("Descargar", PicConteiner);
    Command1->setGeometry(Px(FormWidth - Command1Width - 150), Px(60), Px(Command1Width), Px(435));
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });

    StatusBar1 = new QStatusBar(this);
    StatusPanel1 = new QLabel(StatusBar1);
    // A long text is cut at the window's edge rather than pushing the
    // count of simultaneous downloads out of it.
    StatusPanel1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1->addWidget(StatusPanel1, 1);
    // How many downloads run at once, beside what the status bar says runs:
    // in the toolbar it would make the window wider than half a small screen.
    auto* simultaneous = new QWidget(StatusBar1);
    auto* row = new QHBoxLayout(simultaneous);
    row->setContentsMargins(0, 0, Px(60), 0);
    row->setSpacing(Px(90));
    Label3 = new QLabel(QString::fromUtf8("Descargas simultáneas:"), simultaneous);
    Spin1 = new QSpinBox(simultaneous);
    Spin1->setRange(1, 10);
    Spin1->setValue(DefaultSimultaneous);
    Spin1->setAlignment(Qt::AlignCenter);
    Label3->setBuddy(Spin1);
    row->addWidget(Label3);
    row->addWidget(Spin1);
    StatusBar1->addPermanentWidget(simultaneous);
    // The spin box got its value before its signal was connected, so the logic is told the first
    // count by hand.
    logic_->SetSimultaneous(Spin1->value());
    connect(Spin1, &QSpinBox::valueChanged, this, [this](int count) {
        logic_->SetSimultaneous(count);
        SaveSettingsIfChanged();
    });
}

// The bar's value grows downwards, the count upwards. A count of 5 is bar value 6; the up arrow
// makes that 5, which reads back as 11 - 5 = 6. The bar's range holds what is set within 1 to 10.
int Form1::ConnectionCount() const { return 11 - VScroll1->value(); }
void Form1::SetConnectionCount(int value) { VScroll1->setValue(11 - value); }

// Comes after the constructor and goes in stages: the painter and the toolbar's pictures, then
// show, then the places that depend on the toolbar's real height, and last the saved settings and
// downloads, which need the columns, the pictures and the controls in place.
void Form1::Form_Load() {
    // The downloads folder was chosen with the logic.
    progress_ = std::make_unique<listview::qt::cListViewProgress>();
    progress_->SetSubItemProgress(ColProgress);
    progress_->SubClassListView(store_.hWnd());  // without it the column shows its numbers

    // The styles already set are read first and passed back with the new one, so that adding
    // full-row selection does not drop them.
    const auto style = static_cast<std::uint32_t>(
        platform::SendMessage(store_.hWnd(), listview::LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    listview::LVSetExtendedStyle(store_.hWnd(), 0, style | listview::LVS_EX_FULLROWSELECT);

    for (int n = 1; n <= 6; ++n) ImgLstAddIcon32(ImageList2, QString("ICON_%1").arg(n), true);
    ShowToolbar(logic_->Toolbar());  // button n shows picture n

    Command1->setIcon(ImageList3.Icon(0));
    Command1->setIconSize(ImageList3.ImageSize());

    show();
    DoEvents();

    IconAlingLeftAndAutoSizeCaptions(Toolbar1);
    // Taking 15 twips a pixel, a toolbar 44 pixels high is 660 twips, and 690 puts the list at 46.
    // This comes before UpdateMinimumSize, which counts the list's top into the least height.
    ListView1->move(ListView1->x(), Px(Twips(Toolbar1->height()) + 30));
    UpdateMinimumSize();

    // Loaded before the saved downloads come back, since restored rows add pictures of their own
    // to the same list.
    for (int n = 7; n <= 14; ++n) ImgLstAddIcon32(ImageList1, QString("ICON_%1").arg(n), true);
    ilStateIcons.SetImageSize(16, 16);
    for (const char* name : {"ICON_15", "ICON_16", "ICON_11"}) ImgLstAddIcon32(ilStateIcons, name, true);

    listview::LVSetStateImageList(store_.hWnd(), ilStateIcons.Handle(), listview::LVSIL_STATE);

    // Without the lock another window owns the saved list. Dropping savedList_ turns off both
    // loading and saving here, so this window works on without writing over the other's list.
    if (savedList_ && !savedList_->Lock()) {
        savedList_.reset();
        ShowMessage(AnotherWindowRemembersText);
    }
    if (savedList_) {
        ApplySettings(ParseWindowSettings(savedList_->LoadSettings()));
        // Taken from the window and not from the text just read: widths go through pixels and may
        // come back rounded, and later comparisons are made with what CurrentSettings gives.
        lastSettings_ = FormatWindowSettings(CurrentSettings());
        std::string problem;
        lastSaved_ = savedList_->Load(&problem);
        logic_->RestoreDownloads(lastSaved_);
        if (!lastSaved_.empty()) logic_->Timer1_Timer();  // the status bar as a tick leaves it
        if (!problem.empty()) ShowMessage(problem);
        // Writes only when restoring left the list different from what was read.
        SaveListIfChanged();
    }
}

// The last column is left out because FitLastColumn works it out from the window's width: eight
// columns give seven saved widths.
WindowSettings Form1::CurrentSettings() const {
    WindowSettings settings;
    for (int c = 0; c + 1 < store_.ColumnCount(); ++c) settings.columnWidths.push_back(Twips(store_.Column(c)->width));
    settings.connections = ConnectionCount();
    settings.simultaneous = Spin1->value();
    return settings;
}

void Form1::ApplySettings(const WindowSettings& settings) {
    // Saved widths are taken all together or not at all: 7 + 1 matches eight columns, while an
    // empty list or one for another number of columns leaves the starting widths.
    if (static_cast<int>(settings.columnWidths.size()) + 1 == store_.ColumnCount()) {
        fittingColumns_ = true;
        for (int c = 0; c + 1 < store_.ColumnCount(); ++c)
            store_.SetColumnWidth(c, Px(settings.columnWidths[static_cast<std::size_t>(c)]));
        fittingColumns_ = false;
        FitLastColumn();
    }
    // These setters fire the controls' own handlers, so the text box and the logic follow as if
    // the user had made the change. A value equal to the present one fires nothing.
    if (settings.connections) SetConnectionCount(*settings.connections);
    Spin1->setValue(settings.simultaneous);
}

void Form1::SaveSettingsIfChanged() {
    // Spin1 is null while BuildControls is still at work, and CurrentSettings would read it.
    if (!savedList_ || !Spin1) return;
    const std::string text = FormatWindowSettings(CurrentSettings());
    if (text == lastSettings_) return;
    // The record moves on only after a successful write, so a failed one is tried again at the
    // next change of a setting.
    if (savedList_->SaveSettings(text)) lastSettings_ = text;
}

void Form1::FitLastColumn() {
    if (!ListView1 || fittingColumns_) return;
    const int last = store_.ColumnCount() - 1;
    if (last < 0) return;
    int used = 0;
    for (int c = 0; c < last; ++c) used += store_.Column(c)->width;
    // Taking 15 twips a pixel, the other columns start at 9600 twips, or 640 pixels. A viewport of
    // 960 leaves 320 for the last one; a viewport of 800 leaves 160, less than its 4000 twips
    // (about 267 pixels), so the starting width wins and the columns run past the viewport.
    const int width = std::max(Px(Columns[last].width), ListView1->viewport()->width() - used);
    if (store_.Column(last)->width == width) return;
    fittingColumns_ = true;
    store_.SetColumnWidth(last, width);
    fittingColumns_ = false;
}

// Called on each timer tick as well as after commands, so the comparison is what keeps an
// unchanged list from being written over and over. lastSaved_ changes only when Save succeeds;
// after a failure the next call tries again.
void Form1::SaveListIfChanged() {
    if (!savedList_) return;
    std::vector<SavedDownload> now = logic_->SavedDownloads();
    if (now == lastSaved_) return;
    if (savedList_->Save(now)) lastSaved_ = std::move(now);
}

// The placeholder takes the place before the picture is looked for, so a missing picture still
// counts and the numbers of those after it do not shift.
void Form1::ImgLstAddIcon32(platform::qt::ImageList& imgLst, const QString& address, bool fromRes) {
    imgLst.AddPlaceholder();
    const QString path = fromRes ? ":/" + address + ".svg" : address;
    if (!QFile::exists(path)) return;  // the placeholder stays
    const QIcon icon(path);
    // A file can exist and still not be readable as a picture; its pixmap is then null and the
    // placeholder stays.
    if (icon.pixmap(imgLst.ImageSize()).isNull()) return;
    imgLst.Replace(imgLst.Count() - 1, icon);
}

void Form1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

// Sets the two bottom bars in pixels first, because their heights are read back as input. The rest
// is worked out in twips by ComputeFormLayout, whose optional results leave a control as it is
// when they are empty.
void Form1::LayOut() {
    const int w = width(), h = height();
    StatusBar1->setGeometry(0, h - Px(StatusBarHeight), w, Px(StatusBarHeight));
    PicConteiner->setGeometry(0, h - Px(StatusBarHeight) - Px(PicConteinerHeight), w, Px(PicConteinerHeight));

    FormLayoutInput in;
    in.width = Twips(w);
    in.height = Twips(h);
    in.listTop = Twips(ListView1->y());
    in.picConteinerHeight = Twips(PicConteiner->height());
    in.statusBarHeight = Twips(StatusBar1->height());
    in.command1Width = Twips(Command1->width());
    in.picConteiner2InnerWidth = Twips(PicConteiner2->width());
    in.picConteiner2Left = picConteiner2Left_;
    in.buttons = ButtonWidths();
    const FormLayout out = ComputeFormLayout(in);

    if (out.listWidth) ListView1->resize(Px(*out.listWidth), ListView1->height());
    if (out.listHeight) ListView1->resize(ListView1->width(), Px(*out.listHeight));
    if (out.combo1Width) Combo1->resize(Px(*out.combo1Width), Combo1->height());
    if (out.command1Left) Command1->move(Px(*out.command1Left), Command1->y());
    // Reads the viewport's width, so it must follow the resizing of the list.
    FitLastColumn();
    captionedButtons_ = out.captionedButtons;
    IconAlingLeftAndAutoSizeCaptions(Toolbar1);
    if (out.picConteiner2Left) {
        // Remembered because it is input to the next layout: when a layout gives no new place,
        // this one holds.
        picConteiner2Left_ = *out.picConteiner2Left;
        PicConteiner2->move(Px(picConteiner2Left_), PicConteiner2->y());
    }
}

void Form1::closeEvent(QCloseEvent* event) {
    // The program ends with the window: what runs is paused with its control
    // file written, and the list saved, so that the next run goes on from here.
    // Only a close asked by the user (not a session's end) is asked back.
    if (event->spontaneous() && !MayClose()) {
        event->ignore();
        return;
    }
    // The popup shows a download's state, so it goes before the downloads are paused and their
    // files closed.
    form2_->ClosePopup();
    PauseAndSave();
    event->accept();
    QApplication::quit();
}

// With nothing to lose no question is put, and the window may close at once.
bool Form1::MayClose() {
    const std::vector<std::string> lost = logic_->LostOnClosing();
    return lost.empty() || Confirm(ClosingQuestion(lost));
}

// The timer stops first so that no tick runs the logic while it is closing down. The list is saved
// after the pause, so what is written is the paused state and not the running one.
void Form1::PauseAndSave() {
    Timer1.SetEnabled(false);
    logic_->PauseAllForClosing();
    SaveListIfChanged();
}

// The list is saved once for the whole batch, after the logic has taken all the requests.
int Form1::AddUrls(const std::vector<AddRequest>& requests) {
    const int started = logic_->AddDownloads(requests, Text1->text().toStdString());
    SaveListIfChanged();
    return started;
}

// An answer given through SetConfirm replaces the box altogether. Otherwise only the Yes button
// gives true; Enter on the default button means no.
bool Form1::Confirm(const std::string& question) {
    if (confirm_) return confirm_(question);
    QMessageBox box(QMessageBox::Question, "Parvelio", Qs(question), QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(QString::fromUtf8("Sí"));
    box.button(QMessageBox::No)->setText("No");
    box.setDefaultButton(QMessageBox::No);  // losing bytes takes a deliberate yes
    return box.exec() == QMessageBox::Yes;
}

void Form1::CopyText(const std::string& text) { QGuiApplication::clipboard()->setText(Qs(text)); }

void Form1::DownloadEnded(const std::string& name, const std::string& url, const std::string& failure) {
    const EndedNotice notice = NoticeFor(name, url, failure);
    // True means that the message was sent on the bus, not that the user saw it. When it was not
    // sent, a finished download beeps and a failed one makes no sound here.
    if (DesktopNotifier::Notify(notice.summary, notice.body)) return;
    if (failure.empty()) Beep();  // the desktop has no notifications: the beep, as ever
}

// The hit test counts rows from 0 and gives -1 for a miss, so adding 1 gives the first row as 1
// and a miss as 0.
int Form1::RowAt(const QPoint& point) const {
    listview::HitTestRecord record;
    record.x = point.x();
    record.y = point.y();
    return listview::LVHitTest(store_.hWnd(), record) + 1;
}

// The connection count goes to the logic as the text box's own text, not as the scroll bar's
// number.
void Form1::StartUrl(const std::string& url) {
    logic_->StartDownload(url, Text1->text().toStdString());
    SaveListIfChanged();
}

void Form1::Command1_Click() { StartUrl(Combo1->currentText().toStdString()); }

void Form1::Toolbar1_ButtonClick(int position) {
    logic_->Toolbar1_ButtonClick(position);
    SaveListIfChanged();
}

int Form1::AddRowPicture(const std::string& key) {
    ImageList1.Add(QIcon(":/ICON_8.svg"), key);
    // The store gets the picture list with the first row that needs one; later rows find it
    // attached and only add their picture.
    if (store_.ImageList(listview::LVSIL_SMALL) == 0) store_.SetImageList(listview::LVSIL_SMALL, ImageList1.Handle());
    return ImageList1.Count();
}

void Form1::ReplaceRowPicture(const std::string& key, const std::string& path) {
    const int index = ImageList1.IndexOf(key);
    if (index < 0) return;
    // Only the name after the last slash is used: "/tmp/a.zip" gives "a.zip". Without a slash
    // rfind gives npos, and npos + 1 wraps round to 0, so the whole text is kept.
    const std::string name = path.substr(path.rfind('/') + 1);
    ImageList1.Replace(index, platform::qt::FileSmallIcon(name));
}

void Form1::ShowStatePicture(const std::string& key, int state) {
    const int index = ImageList1.IndexOf(key);
    // A key with no picture is passed over, and so is a state outside 0 to 7, the range for which
    // pictures ICON_7 to ICON_14 stand.
    if (index < 0 || state < 0 || state > 7) return;
    ImageList1.Replace(index, QIcon(QString(":/ICON_%1.svg").arg(7 + state)));  // state n is picture n + 1
}

std::string Form1::FileTypeName(const std::string& path) { return platform::FileTypeName(path.substr(path.rfind('/') + 1)); }

void Form1::Beep() { platform::MessageBeep(); }

void Form1::SetStatusText(const std::string& text) { StatusPanel1->setText(Qs(text)); }

void Form1::SetTimerInterval(int milliseconds) { Timer1.SetInterval(milliseconds); }

// Works in twips from the controls' present sizes, so it has to run again when the captions, the
// list's top or the bars change.
void Form1::UpdateMinimumSize() {
    Toolbar1->layout()->activate();  // the buttons at their new widths
    MinimumSizeInput in;
    in.buttons = ButtonWidths();
    in.picConteiner2InnerWidth = Twips(PicConteiner2->width());
    // The status bar's own controls, and room for a few words of its text.
    int permanent = 0;
    // The spin box's parent is the holder it shares with its label, so this hint covers both.
    if (Spin1 && Spin1->parentWidget()) permanent = Spin1->parentWidget()->sizeHint().width();
    in.statusBarMinimum = Twips(permanent) + StatusTextRoom;
    in.listTop = Twips(ListView1->y());
    in.picConteinerHeight = Twips(PicConteiner->height());
    in.statusBarHeight = Twips(StatusBar1->height());
    const FormSize size = MinimumFormSize(in);
    const QSize pixels(Px(size.width), Px(size.height));
    // Setting a minimum larger than the window makes Qt enlarge it, which leads through
    // resizeEvent to a new layout; an unchanged minimum is not set again.
    if (pixels != minimumSize()) setMinimumSize(pixels);
}

void Form1::DoEvents() { platform::DoEvents(); }

void Form1::OpenWithShell(const std::string& path) { OpenOrExplain(path); }

void Form1::ShowMessage(const std::string& text) { platform::ShowMessageBox(text, "Parvelio"); }

void Form1::ReleasingDownload(const std::string& key) {
    // The popup holds the download it shows, so it must let go before that download is released. A
    // popup showing another download stays open.
    if (form2_->Loaded() && form2_->ShownKey() == key) form2_->ClosePopup();
    mouse_->Handlers().SetLastItemIndex(0);  // the rows below move up
}

}  // namespace mainwindow::qt
