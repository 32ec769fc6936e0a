#include "objects/VelWebBrowser.h"

#include "base/Global.h"
#include "base/Trace.h"
#include "library/RT_Lib.h"
#include "objects/VelButtons.h"
#include "objects/VelToolBar.h"
#include "objects/VelloraIEExeProtocol.h"
#include "platform/CodePages.h"
#include "platform/NativePath.h"
#include "platform/TextCompare.h"
#include "script/ActionEvaluator.h"
#include "script/ActionParams.h"
#include "script/FunctionLoader.h"
#include "script/ScriptHost.h"
#include "script/Vars.h"
#include "script/WebPageReach.h"
#include "library/PubKeywords.h"
#include "library/PubRecords.h"
#include "objects/DialogAnswerer.h"
#include "objects/ObjectHost.h"
#include "objects/VelloraProgressBar.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QPainter>
#include <QStringDecoder>
#include <QTimer>
#include <QWebEngineSettings>

namespace {

constexpr int StatusBarHeight = 23;
// What the object shows, and what its page's commands answer, once the page's renderer ended.
const QString PageStoppedText = QStringLiteral("The web page stopped working. Refresh it to load it again.");
// How long a script command waits for a document or for the engine's answer.
constexpr int EngineWaitMs = 30000;

bool ApplyWebBrowserKey(TVelloraObj& Obj, const TPubRecord& Rec)
{
    auto& b = static_cast<TVelloraWebBrowser&>(Obj);
    if (ApplyFontKey(Obj, Rec))
        return true;
    switch (Rec.Code) {
    case kwFILENAME: b.SetDefaultURL(Rec.Value); break;
    case kwOBJACTION: b.BeforeAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwNAVCOMPACTION: b.AfterAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJENTERACTION: b.DownloadBeginAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwOBJEXITACTION: b.DownloadCompleteAction = PilcrowsToLineBreaks(Rec.Value); break;
    case kwVARNAME: b.SetStatusVarName(Rec.Value); break;
    case kwTITLEVARNAME: b.SetTitleVarName(Rec.Value); break;
    case kwURLVARNAME: b.SetURLVarName(Rec.Value); break;
    case kwSCROLLBAR: b.SetHideScrollBars(Rec.BoolValue); break;
    case kwCONTEXTMENU: b.AllowContextMenu = Rec.BoolValue; break;
    case kwSILENTMODE: b.SetSilentMode(Rec.BoolValue); break;
    case kwTRAPPOPUPS: b.TrapPopupWindows = Rec.BoolValue; break;
    case kwSHOWTOOLBAR: b.SetShowToolBar(Rec.BoolValue); break;
    case kwSHOWSTATUSBAR: b.SetShowStatusBar(Rec.BoolValue); break;
    case kwENHSECURITY: b.EnhancedSecurity = Rec.BoolValue; break;
    default: return false;
    }
    return true;
}

const bool WebBrowserKeysRegistered = [] {
    RegisterPubClassKeys(
        14, [](const TVelloraObj& Obj) { return qobject_cast<const TVelloraWebBrowser*>(&Obj) != nullptr; },
        ApplyWebBrowserKey);
    return true;
}();

int HexDigit(QChar C)
{
    if (C >= u'0' && C <= u'9')
        return C.unicode() - u'0';
    if (C >= u'a' && C <= u'f')
        return C.unicode() - u'a' + 10;
    if (C >= u'A' && C <= u'F')
        return C.unicode() - u'A' + 10;
    return -1;
}

// Finds the form field in the document, its frames first (a document with frames searches no
// forms of its own), then its forms, then all its elements, and reads or writes it. Its
// arguments come as one JSON array, never as text inside the code.
const char* const FormFieldScript = R"JS((function(spec, newValue, set) {
  var frameName = '', formName = '', name = spec;
  var dot = name.indexOf('.');
  if (dot >= 0) { frameName = name.slice(0, dot).trim(); name = name.slice(dot + 1).trim(); }
  var colon = name.indexOf(':');
  if (colon >= 0) { formName = name.slice(0, colon).trim(); name = name.slice(colon + 1).trim(); }
  var same = function(a, b) { return String(a || '').toUpperCase() === String(b || '').toUpperCase(); };
  var alnum = function(c) { return c !== undefined && /[0-9A-Za-z\u00C0-\uFFFF]/.test(c); };
  var wholeWord = function(text, word) {
    var t = text.toUpperCase(), w = word.toUpperCase();
    for (var at = t.indexOf(w); at >= 0; at = t.indexOf(w, at + 1))
      if (!alnum(t[at - 1]) && !alnum(t[at + w.length])) return true;
    return false;
  };
  var st = { found: false, cont: false, result: '' };
  var handle = function(el) {
    if (!same(el.getAttribute && el.getAttribute('name'), name)) return;
    var tag = el.tagName;
    if (tag === 'INPUT') {
      var type = String(el.type || '').toLowerCase();
      var value = el.getAttribute('value') || '';
      st.found = true;
      if (type === 'radio') {
        if (set ? el.value === newValue : el.checked) {
          if (set) el.checked = true; else st.result = el.value;
          st.cont = false;
        } else st.cont = true;
      } else if (type === 'checkbox') {
        if (set) el.checked = value ? wholeWord(newValue, value) : /^(true|yes|1)$/i.test(newValue);
        else if (el.checked) st.result = (st.result ? st.result + '+' : '') + (value || 'Checked');
        st.cont = true;
      } else if (type === 'file') {
        if (set) st.refused = true; else st.result = el.value;
      } else if (set) el.value = newValue; else st.result = el.value;
    } else if (tag === 'TEXTAREA') {
      st.found = true;
      if (set) el.value = newValue; else st.result = el.value;
    } else if (tag === 'SELECT') {
      st.found = true;
      var list = newValue.split('|').join('\r').toUpperCase() + '\r', chosen = [];
      for (var i = 0; i < el.options.length; ++i) {
        var o = el.options[i];
        if (set) o.selected = list.indexOf(String(o.value).toUpperCase() + '\r') >= 0;
        else if (o.selected) chosen.push(o.value);
      }
      if (!set) st.result = chosen.join('\r');
    }
  };
  var visit = function(elements) {
    for (var i = 0; i < elements.length && !(st.found && !st.cont); ++i) handle(elements[i]);
  };
  var walk = function(doc) {
    var frames = doc.querySelectorAll('frame, iframe');
    if (frames.length > 0) {
      for (var i = 0; i < frames.length && !st.found; ++i) {
        if (frameName && !same(frames[i].name, frameName)) continue;
        var inner = null;
        try { inner = frames[i].contentDocument; } catch (e) { inner = null; }
        if (inner) walk(inner);
      }
    } else if (doc.forms.length > 0) {
      for (var j = 0; j < doc.forms.length && !st.found; ++j) {
        if (formName && !same(doc.forms[j].getAttribute('name'), formName)) continue;
        st.cont = false;
        visit(doc.forms[j].elements);
      }
    } else {
      st.cont = false;
      visit(doc.getElementsByTagName('*'));
    }
  };
  walk(document);
  return JSON.stringify(st);
}).apply(null, %1))JS";

bool HasLoneEscape(const QString& Text)
{
    for (qsizetype i = 0; i < Text.size(); ++i)
        if (Text[i] == u'%' && (i + 2 >= Text.size() || HexDigit(Text[i + 1]) < 0 || HexDigit(Text[i + 2]) < 0))
            return true;
    return false;
}

// The text of an action URL as the page wrote it. One "%" without two hexadecimal digits makes
// the URL reader take every "%" of the address as a plain character ("%25"); undone, the page's
// own escapes decode again.
QString WrittenActionText(const QString& Text)
{
    const QString undone = QString(Text).replace(QStringLiteral("%25"), QStringLiteral("%"));
    return HasLoneEscape(undone) ? undone : Text;
}

// A document's source larger than this is not read again: the engine's rendering stands in.
constexpr qint64 MaxSourceBytes = 64 << 20;

// The page's own address asked again, the text as the server sends it; null when that fails.
const char* const SourceScript = R"JS((function() {
  try {
    var x = new XMLHttpRequest();
    x.open('GET', location.href, false);
    x.send();
    return x.status >= 200 && x.status < 300 ? x.responseText : null;
  } catch (e) { return null; }
})())JS";

// A document's bytes as text: UTF-8 (a byte-order mark dropped) when they are, else ANSI.
QString DocumentText(QByteArray Bytes)
{
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        Bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(Bytes);
    return utf8.hasError() ? CodePages::DecodeAnsi(Bytes) : text;
}

// A library file's name as the address the scheme serves it at; anything else unchanged.
QString LibraryAddress(const QString& Name)
{
    // A designer test run shows its files from the disk; the scheme is not served there.
    return RunMode == 0 && !IsWebAddress(Name) && FindLibraryFile(Name) ? QStringLiteral("vellora-ie:") + Name : Name;
}

} // namespace

// ---- Free helpers ----

QString StripLibraryScheme(const QString& Text)
{
    QString s = Text;
    const qsizetype at = s.indexOf(QStringLiteral("vellora-ie:"));
    if (at >= 0)
        s.remove(at, 11);
    return s;
}

QString DecodePercentText(const QString& Text)
{
    QString out;
    out.reserve(Text.size());
    bool decoded = false;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const int hi = i + 2 < Text.size() && Text[i] == u'%' ? HexDigit(Text[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigit(Text[i + 2]) : -1;
        if (lo >= 0) {
            out += QChar(hi * 16 + lo);
            i += 2;
            decoded = true;
        } else {
            out += Text[i];
        }
    }
    // The web engine hands over characters beyond ASCII as their UTF-8 bytes, encoded.
    if (decoded) {
        bool latin = true;
        for (QChar c : out)
            latin = latin && c.unicode() < 256;
        if (latin) {
            const QByteArray bytes = out.toLatin1();
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8.decode(bytes);
            if (!utf8.hasError())
                return text;
        }
    }
    return out;
}

bool IsWebAddress(const QString& Text)
{
    const bool web = Text.contains(QStringLiteral("://")) || Text.contains(QStringLiteral("HTTP:/"))
        || Text.contains(QStringLiteral("HTTPS:/")) || Text.contains(QStringLiteral("HTTP:\\"))
        || Text.contains(QStringLiteral("HTTPS:\\")) || Text.startsWith(QStringLiteral("WWW."));
    return web && !Text.contains(QStringLiteral("FILE://"));
}

// ---- TEmbeddedWBPage ----

TEmbeddedWBPage::TEmbeddedWBPage(TVelloraWebBrowser& Owner, QObject* Parent)
    : QWebEnginePage(BrowserProfile(QString()), Parent), FOwner(Owner) { }

bool TEmbeddedWBPage::acceptNavigationRequest(const QUrl& Url, NavigationType Type, bool IsMainFrame)
{
    // A refused navigation of the page ends as a failed load that completes no document.
    const auto refuse = [this, IsMainFrame] {
        if (IsMainFrame)
            ++FOwner.FRefusedNavigations;
        return false;
    };
    // A server never sends the control to a file of the disk. A redirect to the web goes on;
    // one to any other scheme (a document's script that changes its address while it loads,
    // an action URL, a mail) is judged below like any navigation.
    if (Type == NavigationTypeRedirect) {
        if (Url.isLocalFile())
            return refuse();
        if (Url.scheme() == QStringLiteral("http") || Url.scheme() == QStringLiteral("https"))
            return true;
    }
    // History steps were checked when they were first asked for.
    if (Type == NavigationTypeBackForward)
        return true;
    // Files of the disk only by the publication's own request, or from a page of the disk.
    if (Url.isLocalFile() && Type != NavigationTypeTyped && !FOwner.PageMayOpen(Url))
        return refuse();
    // A document shown from a text is not refreshed (it would be the text's data address).
    if (Type == NavigationTypeReload && !FOwner.FLoadString.isEmpty())
        return refuse();
    const QString url = Url.scheme() == QStringLiteral("data") ? QStringLiteral("about:blank")
                                                               : Url.toString(QUrl::FullyEncoded);
    bool cancel = false;
    FOwner.OnBeforeNavigate2(url, cancel);
    // Schemes the engine does not show would start other programs: a page never may, except
    // for writing a mail.
    static const QStringList shown = { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
        QStringLiteral("data"), QStringLiteral("about"), QStringLiteral("blob"), QStringLiteral("vellora-ie"),
        QStringLiteral("mailto") };
    // A mail is written only at the reader's click, once per click.
    const bool accepted = !cancel && shown.contains(Url.scheme())
        && (Url.scheme() != QStringLiteral("mailto") || FOwner.TakeUserGesture());
    // The publication's own navigation that was refused (and not rewritten) brings no document.
    if (!accepted && IsMainFrame && Type == NavigationTypeTyped && FOwner.FRewrittenURL.isEmpty())
        FOwner.FNavigationPending = false;
    return accepted || refuse();
}

QWebEnginePage* TEmbeddedWBPage::createWindow(WebWindowType)
{
    return FOwner.OnNewWindow2();
}

void TEmbeddedWBPage::javaScriptAlert(const QUrl&, const QString& Msg)
{
    if (!FOwner.SilentMode())
        FOwner.FDialogs.Alert(QWebEngineView::forPage(this), Msg);
}

bool TEmbeddedWBPage::javaScriptConfirm(const QUrl&, const QString& Msg)
{
    return !FOwner.SilentMode() && FOwner.FDialogs.Confirm(QWebEngineView::forPage(this), Msg);
}

bool TEmbeddedWBPage::javaScriptPrompt(const QUrl&, const QString& Msg, const QString& Default, QString* Result)
{
    return !FOwner.SilentMode() && FOwner.FDialogs.Prompt(QWebEngineView::forPage(this), Msg, Default, Result);
}

void TEmbeddedWBPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString& Message, int Line,
    const QString& Source)
{
    LogPageConsole(int(Level), Message, Line, Source);
}

// ---- TEmbeddedWB ----

TEmbeddedWB::TEmbeddedWB(TVelloraWebBrowser& Owner, QWidget* Parent) : QWebEngineView(Parent)
{
    auto* page = new TEmbeddedWBPage(Owner, this);
    new TWebPageBridge(*page, Owner, false);
    setPage(page);
}

// ---- TVelloraWebBrowser ----

TVelloraWebBrowser::TVelloraWebBrowser(QWidget* AOwner, bool CreateBrowserObj)
    : TVelloraObj(AOwner), FPageScripts(*this, [this](const QString& Action, quint8 SourceScriptID, quint8 Options) {
          (new TActionEval(Action, Name(), FObjType, SourceScriptID, Options))->Execute();
      })
{
    FIsTransparent = false;
    FLockTransparent = true;
    if (CreateBrowserObj)
        CreateBrowser();
}

TVelloraWebBrowser::~TVelloraWebBrowser()
{
    FURLOpen = false;
    delete FBrowser.data();
}

TVelloraPushBtn* TVelloraWebBrowser::ToolButton(int Tag) const
{
    switch (Tag) {
    case 1: return FPrevBtn;
    case 2: return FNextBtn;
    case 3: return FStopBtn;
    case 4: return FRefreshBtn;
    default: return nullptr;
    }
}

void TVelloraWebBrowser::CreateBrowser()
{
    if (FBrowser)
        return;
    if (FShowToolBar)
        CreateToolBar();
    if (FShowStatusBar)
        CreateStatusBar();
    FBrowser = new TEmbeddedWB(*this, this);
    QWebEnginePage* page = FBrowser->page();
    connect(page, &QWebEnginePage::linkHovered, this, &TVelloraWebBrowser::OnStatusTextChange);
    connect(page, &QWebEnginePage::titleChanged, this, &TVelloraWebBrowser::OnTitleChange);
    connect(page, &QWebEnginePage::loadStarted, this, &TVelloraWebBrowser::OnDownloadBegin);
    connect(page, &QWebEnginePage::loadFinished, this, &TVelloraWebBrowser::OnDownloadComplete);
    connect(page, &QWebEnginePage::loadProgress, this, [this](int Progress) { OnProgressChange(Progress, 100); });
    connect(page, &QWebEnginePage::geometryChangeRequested, this, &TVelloraWebBrowser::OnWindowSetGeometry);
    connect(page, &QWebEnginePage::windowCloseRequested, this, &TVelloraWebBrowser::OnWindowClose);
    for (QWebEnginePage::WebAction action : { QWebEnginePage::Back, QWebEnginePage::Forward })
        connect(page->action(action), &QAction::changed, this, &TVelloraWebBrowser::OnCommandStateChange);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &TVelloraWebBrowser::OnRendererGone);
    // The reader's clicks and keys reach the page through the view's children.
    FBrowser->installEventFilter(this);
    for (QObject* child : FBrowser->children())
        child->installEventFilter(this);
    ApplyUserInterfaceOptions();
    LayoutControls();
    FBrowser->show();
    FURLOpen = true;
}

void TVelloraWebBrowser::ApplyUserInterfaceOptions()
{
    if (!FBrowser)
        return;
    FBrowser->setContextMenuPolicy(AllowContextMenu ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    QWebEngineSettings* settings = FBrowser->page()->settings();
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, !FHideScrollBars);
    // Action URLs are schemes of their own: the page's scripts may follow them too, not only
    // clicks (other such schemes are refused by the navigation check).
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
}

void TVelloraWebBrowser::CloseURL()
{
    FURLOpen = false;
    // Deferred: the request to close may come from inside one of the control's own events.
    if (FBrowser) {
        FBrowser->hide();
        FBrowser->deleteLater();
        FBrowser = nullptr;
    }
    delete FToolBar;
    FToolBar = nullptr;
    FPrevBtn = FNextBtn = FStopBtn = FRefreshBtn = nullptr;
    delete FStatusBar;
    FStatusBar = nullptr;
    FProgressBar = nullptr;
}

void TVelloraWebBrowser::SetDefaultURL(const QString& Value)
{
    FDefaultURL = Value;
    FURLIsVar = HasVariableRef(Value);
    VarListenersChanged();
    SetURL(Value);
}

void TVelloraWebBrowser::SetURL(QString Value)
{
    FLoadString.clear();
    Value = LibraryAddress(Value);
    if (Value == FActiveURL)
        return;
    FActiveURL = Value.isEmpty() ? QStringLiteral("about:blank") : Value;
    NoteSender();
    LoadURL();
}

void TVelloraWebBrowser::NoteSender()
{
    FSentByWebPage = TWebPageReach::Active();
}

void TVelloraWebBrowser::KeepWebPageSender()
{
    // A step through the history by a web page's script is the page's word too; the
    // publication's own step leaves the restrictions as they were.
    FSentByWebPage = FSentByWebPage || TWebPageReach::Active();
}

bool TVelloraWebBrowser::PagesRestricted() const
{
    return EnhancedSecurity || FSentByWebPage;
}

QUrl TVelloraWebBrowser::AddressURL(const QString& Target)
{
    QUrl url(Target);
    // Addresses without a scheme ("www.x.org", a file's path) are taken as the user would type them.
    if (url.scheme().size() < 2) {
        const QString native = NativePath::ToNative(Target);
        url = QFileInfo::exists(native) ? QUrl::fromLocalFile(native) : QUrl::fromUserInput(Target);
    }
    return url;
}

bool TVelloraWebBrowser::PageMayOpen(const QUrl& Target) const
{
    return !Target.isLocalFile() || (FBrowser && FBrowser->page()->url().isLocalFile());
}

void TVelloraWebBrowser::BeginDocument()
{
    // Every document the control makes from now on carries the number of this navigation in
    // the scripts' own world, where the page cannot change it.
    ++FNavigation;
    FNavigationPending = true;
    FNavigationStarted = false;
    QWebEngineScriptCollection& scripts = FBrowser->page()->scripts();
    for (const QWebEngineScript& old : scripts.find(QStringLiteral("kavorin-navigation")))
        scripts.remove(old);
    QWebEngineScript mark;
    mark.setName(QStringLiteral("kavorin-navigation"));
    mark.setWorldId(QWebEngineScript::ApplicationWorld);
    mark.setInjectionPoint(QWebEngineScript::DocumentCreation);
    mark.setRunsOnSubFrames(false);
    mark.setSourceCode(QStringLiteral("window.__kavorinNavigation = %1;").arg(FNavigation));
    scripts.insert(mark);
}

void TVelloraWebBrowser::Navigate(const QString& Target)
{
    if (!FBrowser)
        return;
    const QUrl url = AddressURL(Target);
    StartLoad(url.scheme() == QStringLiteral("about"), [this, url] { FBrowser->load(url); });
}

void TVelloraWebBrowser::StartLoad(bool Instant, std::function<void()> Load)
{
    // The engine shows a blank page or a document made from a text at once, but a navigation
    // asked for before such a document completed is never reported as loading or complete
    // (only its address changes): the variables and the complete script would stay with the
    // blank page. Such a navigation waits for that end.
    if (FInstantLoad) {
        FDeferredLoad = std::move(Load);
        FDeferredInstant = Instant;
        return;
    }
    BeginDocument();
    FInstantLoad = Instant;
    Load();
    if (!Instant)
        return;
    // An end that never comes must not hold the next navigation back for good.
    QPointer<TVelloraWebBrowser> self(this);
    const int navigation = FNavigation;
    QTimer::singleShot(EngineWaitMs, this, [self, navigation] {
        if (self && self->FInstantLoad && self->FNavigation == navigation)
            self->EndInstantLoad(navigation);
    });
}

void TVelloraWebBrowser::EndInstantLoad(int NavigationBefore)
{
    FInstantLoad = false;
    std::function<void()> load = std::exchange(FDeferredLoad, nullptr);
    // A navigation the events of the end asked for themselves is newer than the waiting one.
    if (load && FBrowser && FNavigation == NavigationBefore)
        StartLoad(FDeferredInstant, std::move(load));
}

void TVelloraWebBrowser::LoadURL()
{
    if (!FBrowser || !VisibleState())
        return;
    if (!FLoadString.isEmpty()) {
        StartLoad(true, [this, html = FLoadString] { FBrowser->setHtml(html, QUrl(QStringLiteral("about:blank"))); });
        return;
    }
    QString target = FActiveURL;
    // The name the variables give may be a library file too.
    if (FURLIsVar && FActiveURL == FDefaultURL)
        target = LibraryAddress(ExpandFileParam(FActiveURL));
    FLoadedTarget = target;
    Navigate(target.isEmpty() ? QStringLiteral("about:blank") : target);
}

void TVelloraWebBrowser::LoadFromString(const QString& S)
{
    FLoadString = S;
    FLoadString.replace(u'|', u'\r');
    FActiveURL.clear();
    NoteSender();
    LoadURL();
}

void TVelloraWebBrowser::SetHideScrollBars(bool Value)
{
    FHideScrollBars = Value;
    ApplyUserInterfaceOptions();
}

void TVelloraWebBrowser::SetSilentMode(bool Value)
{
    FSilentMode = Value;
}

void TVelloraWebBrowser::SetShowToolBar(bool Value)
{
    if (Value == FShowToolBar)
        return;
    FShowToolBar = Value;
    if (Value && !FToolBar) {
        CreateToolBar();
    } else if (!Value && FToolBar) {
        delete FToolBar;
        FToolBar = nullptr;
        FPrevBtn = FNextBtn = FStopBtn = FRefreshBtn = nullptr;
    }
    LayoutControls();
}

void TVelloraWebBrowser::SetShowStatusBar(bool Value)
{
    if (Value == FShowStatusBar)
        return;
    FShowStatusBar = Value;
    if (Value && !FStatusBar) {
        CreateStatusBar();
    } else if (!Value && FStatusBar) {
        delete FStatusBar;
        FStatusBar = nullptr;
        FProgressBar = nullptr;
    }
    LayoutControls();
}

void TVelloraWebBrowser::CreateToolBar()
{
    FToolBar = new TVelloraToolBar(this);
    FToolBar->SetLineWidth(0);
    FToolBar->SetLineColor(FLineColor);
    FToolBar->SetFillColor(FFillColor);
    FToolBar->SetFillPattern(FFillPattern);
    FToolBar->SetDock(1);
    const bool hollow = !Floating;
    int x = 0, maxHeight = 0;
    const auto click = [this](int Tag) { ToolButtonClick(Tag); };
    FPrevBtn = AddToolButton(*FToolBar, 1, click, hollow, x, maxHeight, ToolBarImageName(QStringLiteral("BrowserPrevBtn.png")));
    FNextBtn = AddToolButton(*FToolBar, 2, click, hollow, x, maxHeight, ToolBarImageName(QStringLiteral("BrowserNextBtn.png")));
    FStopBtn = AddToolButton(*FToolBar, 3, click, hollow, x, maxHeight, ToolBarImageName(QStringLiteral("BrowserStopBtn.png")));
    FRefreshBtn = AddToolButton(*FToolBar, 4, click, hollow, x, maxHeight, ToolBarImageName(QStringLiteral("BrowserRefreshBtn.png")));
    FToolBar->resize(width(), maxHeight + (FLineWidth > 0 ? 1 : 0));
    for (TVelloraPushBtn* button : { FPrevBtn, FNextBtn, FStopBtn, FRefreshBtn })
        button->move(button->x(), maxHeight / 2 - button->height() / 2);
    FToolBar->show();
}

void TVelloraWebBrowser::CreateStatusBar()
{
    FStatusBar = new TVelloraToolBar(this);
    FStatusBar->resize(width(), StatusBarHeight);
    FStatusBar->SetDock(2);
    FStatusBar->SetLineWidth(0);
    FStatusBar->SetLineColor(FLineColor);
    FStatusBar->SetFillColor(FFillColor);
    FStatusBar->SetFillPattern(FFillPattern);
    FStatusBar->OnPaint = [this](QPainter& Canvas) { PaintStatusBar(Canvas); };
    FProgressBar = new TVelloraProgressBar(FStatusBar);
    FProgressBar->setGeometry(0, 4, 100, 15);
    FProgressBar->hide();
    FStatusBar->show();
}

void TVelloraWebBrowser::LayoutControls()
{
    QRect client = AdjustClientRect(rect());
    if (FToolBar) {
        FToolBar->setGeometry(client.left(), client.top(), client.width(), FToolBar->height());
        client.setTop(client.top() + FToolBar->height());
    }
    if (FStatusBar) {
        FStatusBar->setGeometry(client.left(), client.bottom() + 1 - StatusBarHeight, client.width(), StatusBarHeight);
        client.setBottom(client.bottom() - StatusBarHeight);
    }
    if (FBrowser)
        FBrowser->setGeometry(client);
}

void TVelloraWebBrowser::resizeEvent(QResizeEvent* Event)
{
    TVelloraObj::resizeEvent(Event);
    LayoutControls();
}

void TVelloraWebBrowser::PaintStatusBar(QPainter& Canvas)
{
    QFont f = font();
    Canvas.setFont(f);
    Canvas.setPen(palette().color(QPalette::WindowText));
    QRect box = FStatusBar->rect().adjusted(4, 0, -4, 0);
    if (FProgressBar && FProgressBar->isVisible())
        box.setRight(FProgressBar->x() - 4);
    const QString text = Canvas.fontMetrics().elidedText(FStatusText, Qt::ElideRight, box.width());
    Canvas.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void TVelloraWebBrowser::DrawShape(QPainter& Canvas)
{
    // Only the outline: the control and the bars cover the inside.
    QPen pen;
    if (ShapePen(pen)) {
        Canvas.setPen(pen);
        Canvas.setBrush(Qt::NoBrush);
        Canvas.drawRect(ShapeRect());
    }
    if (FRendererGone) {
        Canvas.setPen(palette().color(QPalette::WindowText));
        Canvas.drawText(ShapeRect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, PageStoppedText);
    }
}

void TVelloraWebBrowser::FillChanged()
{
    for (TVelloraToolBar* bar : { FToolBar, FStatusBar }) {
        if (bar) {
            bar->SetFillColor(FFillColor);
            bar->SetFillPattern(FFillPattern);
        }
    }
}

void TVelloraWebBrowser::BorderChanged()
{
    LayoutControls();
    for (TVelloraToolBar* bar : { FToolBar, FStatusBar })
        if (bar)
            bar->SetLineColor(FLineColor);
}

void TVelloraWebBrowser::PaintToEx(QPainter& Canvas, int X, int Y)
{
    TVelloraObj::PaintToEx(Canvas, X, Y);
    if (FBrowser && FBrowser->isVisible())
        Canvas.drawPixmap(X + FBrowser->x(), Y + FBrowser->y(), FBrowser->grab());
}

// ---- Commands ----

void TVelloraWebBrowser::GoBack()
{
    KeepWebPageSender();
    if (FBrowser)
        FBrowser->back();
}

void TVelloraWebBrowser::GoForward()
{
    KeepWebPageSender();
    if (FBrowser)
        FBrowser->forward();
}

void TVelloraWebBrowser::GoHome()
{
    // The desktop keeps no home page for the control; its home is the blank page.
    KeepWebPageSender();
    Navigate(QStringLiteral("about:blank"));
}

void TVelloraWebBrowser::Stop()
{
    FDeferredLoad = nullptr;
    if (FBrowser)
        FBrowser->stop();
}

void TVelloraWebBrowser::Refresh()
{
    if (!FBrowser)
        return;
    FBrowser->show();
    FBrowser->reload();
}

bool TVelloraWebBrowser::eventFilter(QObject* Watched, QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::ChildAdded:
        if (Watched == FBrowser.data())
            static_cast<QChildEvent*>(Event)->child()->installEventFilter(this);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
        FLastGesture.start();
        FGestureUsed = false;
        break;
    default: break;
    }
    return TVelloraObj::eventFilter(Watched, Event);
}

bool TVelloraWebBrowser::TakeUserGesture()
{
    if (FGestureUsed || !FLastGesture.isValid() || FLastGesture.elapsed() > 1000)
        return false;
    FGestureUsed = true;
    return true;
}

void TVelloraWebBrowser::OnRendererGone()
{
    if (!FBrowser)
        return;
    FRendererGone = true;
    FNavigationPending = false;
    FBrowser->hide();
    update();
    // A navigation waiting for the page that went away starts a renderer of its own.
    if (FInstantLoad)
        EndInstantLoad(FNavigation);
}

bool TVelloraWebBrowser::PageCanAnswer()
{
    if (!FRendererGone)
        return true;
    SetLastErrorVar(PageStoppedText);
    return false;
}

void TVelloraWebBrowser::FocusDocument()
{
    if (FBrowser && VisibleState())
        FBrowser->setFocus(Qt::OtherFocusReason);
}

void TVelloraWebBrowser::Print(const QString& Mode)
{
    if (!FBrowser) {
        SetLastErrorVar(LoadNumberedText(348));
        return;
    }
    // The preview has no counterpart that prints the page; the print dialog stands in for it.
    const bool prompt = !FSilentMode && !TextEqualsNoCase(Mode, QStringLiteral("NoPrompt"));
    int copies = 1;
    if (prompt && !ObjectHost().AskPrintCopies(this, copies))
        return;
    QString error;
    QPrinter* printer = ObjectHost().PrinterToUse(error);
    if (!printer) {
        SetLastErrorVar(error);
        return;
    }
    FBrowser->print(printer);
}

void TVelloraWebBrowser::Find()
{
    if (!FBrowser)
        return;
    // The engine finds and marks the text; the dialog only asks for it.
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Find"));
    dialog.setLabelText(QStringLiteral("Find what:"));
    if (ExecDialog(dialog, QStringLiteral("input"), dialog.labelText()) == QDialog::Accepted
        && !dialog.textValue().isEmpty() && FBrowser)
        FBrowser->findText(dialog.textValue());
}

bool TVelloraWebBrowser::WaitForControl(const std::function<bool()>& Done)
{
    QPointer<TVelloraWebBrowser> self(this);
    QElapsedTimer clock;
    clock.start();
    while (self && FBrowser && !FRendererGone && !Done() && clock.elapsed() < EngineWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (self && FBrowser && !FRendererGone && Done())
        return true;
    if (self)
        NoAnswer();
    return false;
}

void TVelloraWebBrowser::NoAnswer()
{
    if (PageCanAnswer())
        SetLastErrorVar(QStringLiteral("The web page did not answer in time."));
}

bool TVelloraWebBrowser::WaitForDocument()
{
    QPointer<TVelloraWebBrowser> self(this);
    QElapsedTimer clock;
    clock.start();
    while (self && FBrowser && !FRendererGone && clock.elapsed() < EngineWaitMs) {
        // The document's number and state, asked in the scripts' world; an answer that does not
        // come (the document went away) is asked again.
        auto answer = std::make_shared<std::optional<QVariantList>>();
        FBrowser->page()->runJavaScript(QStringLiteral("[window.__kavorinNavigation || 0, document.readyState]"),
            QWebEngineScript::ApplicationWorld, [answer](const QVariant& Result) { *answer = Result.toList(); });
        QElapsedTimer asked;
        asked.start();
        while (self && FBrowser && !FRendererGone && !answer->has_value() && asked.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (!self || !FBrowser)
            break;
        if (answer->has_value()) {
            const QVariantList& state = **answer;
            const QString ready = state.value(1).toString();
            const bool current = !FDeferredLoad && (!FNavigationPending || state.value(0).toInt() == FNavigation);
            if (current && (ready == QStringLiteral("interactive") || ready == QStringLiteral("complete"))) {
                FNavigationPending = false;
                return true;
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    if (self)
        NoAnswer();
    return false;
}

void TVelloraWebBrowser::ExecuteScript(const QString& Script, const QString& Language)
{
    if (!FBrowser) {
        SetLastErrorVar(LoadNumberedText(348));
        return;
    }
    if (!PageCanAnswer())
        return;
    if (!Language.isEmpty() && !IsJavaScript(Language)) {
        SetLastErrorVar(QStringLiteral("The script language %1 is not available.").arg(Language));
        return;
    }
    if (!WaitForDocument())
        return;
    FBrowser->page()->runJavaScript(QString(Script).replace(u'|', u'\r'));
}

void TVelloraWebBrowser::ContentsToVar(const QString& VarName)
{
    if (!FBrowser) {
        SetLastErrorVar(LoadNumberedText(348));
        return;
    }
    if (!PageCanAnswer())
        return;
    if (!WaitForDocument())
        return;
    // The document as it was loaded: the text it was made from, the library entry or the file
    // of the disk read again.
    if (!FLoadString.isEmpty()) {
        SetVariable(VarName, FLoadString);
        return;
    }
    const QUrl url = FBrowser->page()->url();
    QByteArray bytes;
    bool read = false;
    if (url.scheme() == QStringLiteral("vellora-ie")) {
        read = LibraryFileToStream(IEProtocolFileName(url), bytes) == 0;
    } else if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        read = file.open(QIODevice::ReadOnly) && file.size() <= MaxSourceBytes;
        if (read)
            bytes = file.readAll();
    }
    if (read) {
        SetVariable(VarName, DocumentText(bytes));
        return;
    }
    // A web document is asked from its server again, by the page itself; the engine keeps no
    // copy of what it loaded. Failing that, the engine's own rendering of the document.
    auto answer = std::make_shared<std::optional<QVariant>>();
    FBrowser->page()->runJavaScript(QString::fromUtf8(SourceScript), QWebEngineScript::ApplicationWorld,
        [answer](const QVariant& Result) { *answer = Result; });
    if (!WaitForControl([answer] { return answer->has_value(); }))
        return;
    if (answer->value().typeId() == QMetaType::QString) {
        SetVariable(VarName, answer->value().toString());
        return;
    }
    auto html = std::make_shared<std::optional<QString>>();
    FBrowser->page()->toHtml([html](const QString& Html) { *html = Html; });
    if (WaitForControl([html] { return html->has_value(); }))
        SetVariable(VarName, **html);
}

QString TVelloraWebBrowser::GetSetElementValue(const QString& ElementName, const QString& NewValue, bool SetFlag)
{
    if (!FBrowser) {
        SetLastErrorVar(LoadNumberedText(348));
        return QString();
    }
    if (!PageCanAnswer())
        return QString();
    if (!WaitForDocument())
        return QString();
    const QByteArray args = QJsonDocument(QJsonArray { ElementName, NewValue, SetFlag }).toJson(QJsonDocument::Compact);
    const QString code = QString::fromUtf8(FormFieldScript).arg(QString::fromUtf8(args));
    auto answer = std::make_shared<std::optional<QString>>();
    FBrowser->page()->runJavaScript(code, QWebEngineScript::ApplicationWorld,
        [answer](const QVariant& Result) { *answer = Result.toString(); });
    if (!WaitForControl([answer] { return answer->has_value(); }))
        return QString();
    const QJsonObject state = QJsonDocument::fromJson(answer->value().toUtf8()).object();
    if (!state.value(QStringLiteral("found")).toBool()) {
        SetLastErrorVar(u'"' + ElementName + QStringLiteral("\"||") + LoadNumberedText(347));
        return QString();
    }
    // The engine lets only the reader choose the file a form sends.
    if (state.value(QStringLiteral("refused")).toBool()) {
        SetLastErrorVar(u'"' + ElementName
            + QStringLiteral("\"||The web engine does not allow a script to write a file field: the reader chooses the file."));
        return QString();
    }
    return state.value(QStringLiteral("result")).toString();
}

void TVelloraWebBrowser::ToolButtonClick(int Tag)
{
    switch (Tag) {
    case 1: GoBack(); break;
    case 2: GoForward(); break;
    case 3: Stop(); break;
    case 4: Refresh(); break;
    default: break;
    }
}

// ---- Events of the control ----

QString TVelloraWebBrowser::LocationURL() const
{
    if (!FBrowser)
        return QString();
    const QUrl url = FBrowser->page()->url();
    if (url.scheme() == QStringLiteral("data") || url.isEmpty())
        return QStringLiteral("about:blank");
    return url.toString(QUrl::FullyEncoded);
}

QString TVelloraWebBrowser::TitlePrefix()
{
    return QString(ScriptHost().PubTitle()).remove(u' ').toUpper() + u':';
}

bool TVelloraWebBrowser::RunURLAction(const QString& Url, const QString& Prefix)
{
    if (!Url.toUpper().startsWith(Prefix))
        return false;
    URLAction = PilcrowsToLineBreaks(DecodePercentText(WrittenActionText(Url.mid(Prefix.size()))));
    FPageScripts.Post(URLAction, 20, PagesRestricted() ? AEO_FromWebPage : 0, Name());
    return true;
}

void TVelloraWebBrowser::OnBeforeNavigate2(QString Url, bool& Cancel)
{
    if (!FBrowser)
        return;
    const bool check = !FUncheckedNavigation;
    FUncheckedNavigation = false;
    const QString prefix = TitlePrefix();
    if (RunURLAction(Url, QStringLiteral("VELLORA:")) || (prefix.size() > 1 && RunURLAction(Url, prefix))) {
        Cancel = true;
        return;
    }
    if (!FRewrittenURL.isEmpty() && Url == FRewrittenURL) {
        FRewrittenURL.clear();
        return;
    }
    if (!URLVarName.isEmpty())
        SetVariable(URLVarName, StripLibraryScheme(Url));
    if (!check || BeforeAction.isEmpty())
        return;
    (new TActionEval(BeforeAction, Name(), FObjType, 8, AEO_NoPageChange))->Execute();
    if (!FBrowser || URLVarName.isEmpty())
        return;
    const QString wanted = GetVariable(URLVarName);
    if (wanted.isEmpty()) {
        Cancel = true;
    } else if (wanted != StripLibraryScheme(Url)) {
        // Rewritten: this navigation gives way to the one the script asked for.
        Cancel = true;
        const QString target = LibraryAddress(wanted);
        FRewrittenURL = QUrl(target).toString(QUrl::FullyEncoded);
        QPointer<TVelloraWebBrowser> self(this);
        QTimer::singleShot(0, this, [self, target] {
            if (self)
                self->Navigate(target);
        });
    }
}

QWebEnginePage* TVelloraWebBrowser::OnNewWindow2()
{
    if (!FBrowser || !FURLOpen)
        return nullptr;
    if (TrapPopupWindows) {
        auto* popup = qobject_cast<TVelloraWebBrowser*>(ObjectHost().OpenWebPopup(width(), height()));
        if (!popup || !popup->Browser())
            return nullptr;
        popup->BeforeAction = BeforeAction;
        popup->AfterAction = AfterAction;
        popup->DownloadBeginAction = DownloadBeginAction;
        popup->DownloadCompleteAction = DownloadCompleteAction;
        popup->SetSilentMode(FSilentMode);
        popup->AllowContextMenu = AllowContextMenu;
        popup->ApplyUserInterfaceOptions();
        popup->SetURLVarName(URLVarName);
        popup->FObjType = FObjType;
        // A page's pop-up is that page's word: it keeps the page's restrictions.
        popup->FSentByWebPage = FSentByWebPage;
        return popup->Browser()->page();
    }
    if (FSilentMode) {
        // The last link the page showed is the page's word: no file of the disk from it.
        if (!Txt().isEmpty() && PageMayOpen(AddressURL(Txt())))
            SetURL(Txt());
        return nullptr;
    }
    // The control's own pop-ups have no window here: the request is refused.
    return nullptr;
}

void TVelloraWebBrowser::OnStatusTextChange(const QString& Text)
{
    const QString upper = Text.toUpper();
    const QString title = TitlePrefix();
    if (upper.startsWith(QStringLiteral("VELLORA:")) || (title.size() > 1 && upper.startsWith(title)))
        FStatusText.clear();
    else
        FStatusText = StripLibraryScheme(Text);
    if (!StatusVarName.isEmpty())
        SetVariable(StatusVarName, FStatusText);
    if (FStatusBar)
        FStatusBar->update();
    if (Text.startsWith(QStringLiteral("vellora-ie:")) || Text.contains(QStringLiteral("http:"))
        || Text.contains(QStringLiteral("www.")) || Text.contains(QStringLiteral("file:"))
        || Text.contains(QStringLiteral("https:")))
        SetTxt(Text);
}

void TVelloraWebBrowser::OnTitleChange(const QString& Text)
{
    FPageTitle = Text;
    if (!TitleVarName.isEmpty())
        SetVariable(TitleVarName, Text);
    // The window is named after the address it shows now.
    if (Floating)
        ObjectHost().SetObjectWindowTitle(*this, Text, LocationURL());
}

void TVelloraWebBrowser::OnDownloadBegin()
{
    // A new document, with a renderer of its own when the last one ended.
    FDialogs.Reset();
    if (FRendererGone && FBrowser) {
        FRendererGone = false;
        FBrowser->show();
        update();
    }
    FNavigationStarted = FNavigationPending;
    SetButtonEnabled(FStopBtn, true);
    SetButtonEnabled(FRefreshBtn, false);
    if (!ObjectEventsSuppressed)
        RunAction(DownloadBeginAction, 10, 0);
}

void TVelloraWebBrowser::OnDownloadComplete(bool Ok)
{
    const int navigation = FNavigation;
    const bool instant = std::exchange(FInstantLoad, false);
    ReportDownloadComplete(Ok);
    if (instant)
        EndInstantLoad(navigation);
}

void TVelloraWebBrowser::ReportDownloadComplete(bool Ok)
{
    FUncheckedNavigation = false;
    SetButtonEnabled(FStopBtn, false);
    SetButtonEnabled(FRefreshBtn, true);
    if (ObjectEventsSuppressed)
        return;
    if (!Ok && FNavigationStarted)
        FNavigationPending = false;
    RunAction(DownloadCompleteAction, 11, 0);
    // An action URL or a navigation the before-navigate script cancelled completes nothing,
    // and runs no script that would clear LastError.
    if (!Ok && FRefusedNavigations > 0) {
        --FRefusedNavigations;
        return;
    }
    FActiveURL = LocationURL();
    TraceLine(QStringLiteral("web complete %1 %2").arg(Name(), FActiveURL));
    if (!URLVarName.isEmpty())
        SetVariable(URLVarName, StripLibraryScheme(FActiveURL));
    RunAction(AfterAction, 9, 0);
}

void TVelloraWebBrowser::OnProgressChange(int Progress, int ProgressMax)
{
    if (!FProgressBar)
        return;
    if (Progress < ProgressMax && ProgressMax > 0) {
        FProgressBar->move(FStatusBar->width() - 104, FProgressBar->y());
        FProgressBar->SetMax(ProgressMax);
        FProgressBar->SetPosition(Progress);
        FProgressBar->show();
    } else {
        FProgressBar->SetPosition(FProgressBar->Max());
        FProgressBar->hide();
    }
    FStatusBar->update();
}

void TVelloraWebBrowser::OnCommandStateChange()
{
    if (!FBrowser)
        return;
    SetButtonEnabled(FPrevBtn, FBrowser->page()->action(QWebEnginePage::Back)->isEnabled());
    SetButtonEnabled(FNextBtn, FBrowser->page()->action(QWebEnginePage::Forward)->isEnabled());
}

void TVelloraWebBrowser::OnWindowSetGeometry(const QRect& Geometry)
{
    const int bars = (FToolBar ? FToolBar->height() : 0) + (FStatusBar ? FStatusBar->height() : 0);
    ObjectHost().SetObjectWindowGeometry(*this, Geometry.adjusted(0, 0, 0, bars));
}

void TVelloraWebBrowser::OnWindowClose()
{
    ObjectHost().CloseObjectWindow(*this);
}

bool TVelloraWebBrowser::BridgeAutomation(const QString& SourceURL, quint8& Options)
{
    // A document made from the publication's text is the publication's own.
    const bool fromText = !FLoadString.isEmpty()
        && (SourceURL.startsWith(QStringLiteral("about:")) || SourceURL.startsWith(QStringLiteral("data:")));
    Options = PagesRestricted() || !(fromText || IsPublicationDocument(SourceURL)) ? AEO_FromWebPage : 0;
    return true;
}

void TVelloraWebBrowser::PostAutomationAction(const QString& Action, quint8 Options)
{
    FPageScripts.Post(Action, 20, quint8(Options & AEO_FromWebPage), Name());
}

// ---- Messages ----

void TVelloraWebBrowser::RuntimeMessage(TRuntimeMessageEvent& Message)
{
    switch (Message.Msg()) {
    case WM_OBJ_INIT:
        TVelloraObj::RuntimeMessage(Message);
        if (!TitleVarName.isEmpty())
            SetVariable(TitleVarName, FPageTitle);
        break;
    case WM_OBJ_PAGESHOWN:
        if (Message.WParam.toInt() != 0 && FBrowser) {
            FBrowser->update();
            break;
        }
        if (!FBrowser)
            CreateBrowser();
        // The first navigation runs no before-navigate script; the engine asks for it later.
        FUncheckedNavigation = true;
        LoadURL();
        break;
    case WM_OBJ_PAGELEAVE:
        if (FBrowser)
            CloseURL();
        break;
    case WM_OBJ_VARCHANGED:
        if (FURLIsVar && FDefaultURL.toUpper().contains(Message.WParam.toString())) {
            // A web page's script that set the variable sends the browser nowhere it could
            // not send it with a go-to command.
            if (TWebPageReach::Active() && !WebPageMayOpen(ExpandFileParam(FDefaultURL))) {
                qCInfo(WebPageLog) << "a web page's variable may not send" << Name() << "to a file of the disk";
                // The variable keeps its text: the next show loads what was loaded last, not it.
                if (FActiveURL == FDefaultURL)
                    FActiveURL = FLoadedTarget.isEmpty() ? QStringLiteral("about:blank") : FLoadedTarget;
                break;
            }
            // Loaded again even while the address still is the one given: what the variable
            // held when it was loaded (empty at a page show before a script set it) is gone.
            FActiveURL.clear();
            SetURL(FDefaultURL);
        }
        break;
    case WM_OBJ_REALIGN: LayoutControls(); break;
    default: TVelloraObj::RuntimeMessage(Message); break;
    }
}
