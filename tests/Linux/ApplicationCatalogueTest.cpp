#include "Linux/Desktop/ApplicationCatalogue.h"
#include "Capture/BrowserInspector.h"
#include "Capture/Privacy.h"
#include "Linux/Desktop/PageAddress.h"
#include "fakes/ChildProcess.h"
#include "fakes/Eventually.h"
#include "fakes/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace mnemora::desktop {
namespace {

ApplicationCatalogue catalogueWith(std::vector<DesktopEntry> entries) {
    return ApplicationCatalogue(std::make_shared<const EntryIndex>(std::move(entries)));
}

WindowIdentity window(std::string instance, std::string windowClass, std::string program = "",
                      std::string sandbox = "") {
    WindowIdentity identity;
    identity.instance = std::move(instance);
    identity.windowClass = std::move(windowClass);
    identity.process.program = std::move(program);
    identity.process.sandbox = std::move(sandbox);
    return identity;
}

// Entries as the packages of Debian, Flathub and the browsers themselves install them.
const std::vector<DesktopEntry> installed = {
    {.identifier = "chromium", .name = "Chromium-Webbrowser", .program = "chromium"},
    {.identifier = "google-chrome", .name = "Google Chrome", .program = "google-chrome-stable"},
    {.identifier = "chrome-cifhbcnohmdccbgoicgdjpfamggdegmo-Default",
     .name = "Microsoft Teams",
     .windowClass = "crx_cifhbcnohmdccbgoicgdjpfamggdegmo",
     .program = "google-chrome",
     .isWebApplication = true},
    {.identifier = "chrome-aaaabbbbccccddddeeeeffffgggghhhh-Default",
     .name = "Crosswords",
     .windowClass = "crx_aaaabbbbccccddddeeeeffffgggghhhh",
     .program = "google-chrome",
     .isWebApplication = true},
    {.identifier = "firefox-esr", .name = "Firefox ESR", .windowClass = "firefox-esr"},
    {.identifier = "org.gnome.Epiphany", .name = "Web", .program = "epiphany"},
    {.identifier = "org.keepassxc.KeePassXC", .name = "KeePassXC", .windowClass = "keepassxc"},
    {.identifier = "org.gnome.gedit", .name = "Texteditor", .program = "gedit"},
    {.identifier = "libreoffice-draw", .name = "Draw", .program = "libreoffice"},
    {.identifier = "libreoffice-writer",
     .name = "Writer",
     .windowClass = "libreoffice-writer",
     .program = "libreoffice"},
    {.identifier = "us.zoom.Zoom", .name = "Zoom"},
    {.identifier = "hidden-helper", .name = "Helper", .program = "gedit", .isShown = false},
};

TEST(ApplicationCatalogue, KnowsAWindowByWhateverNameItBears) {
    struct Case {
        WindowIdentity window;
        const char* bundle; // null for absent
        const char* name;
        Browser browser;
    };
    const std::vector<Case> cases = {
        {window("chromium", "Chromium", "chromium"), "com.google.Chrome", "Chromium-Webbrowser",
         Browser::Chromium},
        {window("google-chrome", "Google-chrome", "chrome"), "com.google.Chrome", "Google Chrome",
         Browser::Chromium},
        {window("chromium", "", "", "org.chromium.Chromium"), "com.google.Chrome",
         "Chromium-Webbrowser", Browser::Chromium},
        {window("microsoft-edge", "Microsoft-edge", "msedge"), "com.microsoft.edgemac",
         "Microsoft-edge", Browser::Chromium},
        {window("brave-browser", "Brave-browser", "brave"), "com.brave.Browser", "Brave-browser",
         Browser::Chromium},
        {window("epiphany", "Epiphany", "epiphany"), "com.apple.Safari", "Web", Browser::WebKit},
        {window("Navigator", "firefox-esr", "firefox-esr"), "firefox-esr", "Firefox ESR",
         Browser::Firefox},
        {window("vivaldi-stable", "Vivaldi-stable", "vivaldi-bin"), nullptr, "Vivaldi-stable",
         Browser::Unmarked},
        {window("opera", "Opera", "opera", "com.opera.Opera"), nullptr, "Opera", Browser::Unmarked},
        {window("Navigator", "Tor Browser", "firefox.real"), nullptr, "Tor Browser",
         Browser::Unmarked},
        // A page in a window of its own is its own application, yet a browser's window.
        {window("crx_cifhbcnohmdccbgoicgdjpfamggdegmo", "Google-chrome", "chrome"),
         "com.microsoft.teams2", "Microsoft Teams", Browser::Chromium},
        {window("teams.microsoft.com__v2_", "Chromium", "chromium"), "com.microsoft.teams2",
         "Chromium-Webbrowser", Browser::Chromium},
        {window("crx_aaaabbbbccccddddeeeeffffgggghhhh", "Google-chrome", "chrome"),
         "chrome-aaaabbbbccccddddeeeeffffgggghhhh-Default", "Crosswords", Browser::Chromium},
        {window("zoom", "zoom", "zoom", "us.zoom.Zoom"), "us.zoom.xos", "Zoom", Browser::None},
        {window("slack", "Slack", "slack"), "com.tinyspeck.slackmacgap", "Slack", Browser::None},
        // Ordinary applications keep the identifier of their entry.
        {window("gedit", "Gedit", "gedit"), "org.gnome.gedit", "Texteditor", Browser::None},
        {window("libreoffice", "libreoffice-writer", "soffice.bin"), "libreoffice-writer", "Writer",
         Browser::None},
        {window("xyz", "Xyz", "xyz"), nullptr, "Xyz", Browser::None},
        {window("", "", "tool"), nullptr, "tool", Browser::None},
    };
    const auto catalogue = catalogueWith(installed);
    for (const Case& test : cases) {
        const auto found = catalogue.application(test.window);
        const std::string label = test.window.instance + "/" + test.window.windowClass;
        EXPECT_EQ(found.bundleIdentifier,
                  test.bundle ? std::optional<std::string>(test.bundle) : std::nullopt)
            << label;
        EXPECT_EQ(found.name, test.name) << label;
        EXPECT_EQ(found.browser, test.browser) << label;
    }
    EXPECT_EQ(catalogue.application({}), CataloguedApplication());
}

TEST(ApplicationCatalogue, WithholdsEveryProgramThatHoldsSecrets) {
    // Class, program and Flatpak identifier as the programs set them; one of them is enough.
    const std::vector<WindowIdentity> secret = {
        window("keepassxc", "KeePassXC"),
        window("keepassxc", "something", "keepassxc"),
        window("KeePass2", "KeePass2", "keepass.exe"),
        window("bitwarden", "Bitwarden", "bitwarden", "com.bitwarden.desktop"),
        window("1password", "1Password", "1password"),
        window("seahorse", "Seahorse", "seahorse"),
        window("gcr-prompter", "Gcr-prompter"),
        window("kwalletmanager5", "kwalletmanager5"),
        window("org.gnome.World.Secrets", "org.gnome.World.Secrets", "secrets"),
        window("proton-pass", "Proton Pass"),
        window("enpass", "Enpass"),
        window("qtpass", "qtpass"),
        window("", "", "otpclient", "com.github.paolostivanin.OTPClient"),
        window("authenticator", "Authenticator", "authenticator", "com.belmoussaoui.Authenticator"),
        window("pinentry-qt", "pinentry-qt", "pinentry-qt"),
        window("", "", "pinentry-gtk-2"),
        window("polkit-gnome-authentication-agent-1", "Polkit-gnome-authentication-agent-1"),
        window("lxpolkit", "Lxpolkit"),
        window("i3lock", "i3lock"),
        window("kscreenlocker_greet", "kscreenlocker_greet"),
        window("vault.bitwarden.com", "Chromium", "chromium"),
        // A claim to be something else doesn't help.
        window("chromium", "Chromium", "keepassxc"),
        window("crx_aaaa", "Chromium", "keepassxc"),
    };
    const auto catalogue = catalogueWith(installed);
    for (const WindowIdentity& identity : secret)
        EXPECT_TRUE(
            Privacy::shouldRedact(catalogue.application(identity).bundleIdentifier, std::nullopt))
            << identity.instance << "/" << identity.windowClass << "/" << identity.process.program;
}

// The entries and programs of Debian 12's packages for secrets, as the packages list them.
TEST(ApplicationCatalogue, KnowsThePackagesOfDebianByEntryAndByProgram) {
    std::istringstream names(
        "org.keepassxc.KeePassXC keepassxc keepass2 org.gnome.seahorse.Application "
        "seahorse org.kde.kwalletmanager5 kwalletmanager5-kwalletd kwalletmanager5 "
        "qtpass com.github.paolostivanin.OTPClient otpclient org.gnome.World.Secrets "
        "secrets password-gorilla pwsafe info.olasagasti.revelation revelation gringotts "
        "com.yubico.yubioath yubioath-desktop ykman-gui org.postmarketos.Numberstation "
        "numberstation nitrokey-app nitrokey-authenticator gcr-prompter gcr-viewer "
        "gcr-ssh-askpass pinentry-qt pinentry-gtk-2 pinentry-gnome3 pinentry-fltk "
        "pinentry-x2go lxqt-policykit-agent lxpolkit lxqt-openssh-askpass ksshaskpass "
        "ssh-askpass-fullscreen i3lock slock xscreensaver xsecurelock light-locker");
    for (std::string name; names >> name;) {
        const TableRow* row = rowNamed({name});
        ASSERT_NE(row, nullptr) << name;
        EXPECT_TRUE(isConcealed(*row)) << name;
    }
    // Settings of a screen saver are no screen saver.
    EXPECT_EQ(rowNamed({"xscreensaver-settings"}), nullptr);
}

TEST(ApplicationCatalogue, MeansTheBrowsersOfTheInspectorsTableAndNamesEachProgramOnce) {
    std::set<std::string> names;
    for (const TableRow& row : applicationTable()) {
        const bool isSupported =
            BrowserInspector::browsers().contains(std::string(row.bundleIdentifier));
        EXPECT_EQ(isSupported, row.browser != Browser::None && !row.bundleIdentifier.empty())
            << row.bundleIdentifier;
        std::string_view rest = row.names;
        while (!rest.empty()) {
            const std::string name(rest.substr(0, rest.find('|')));
            rest.remove_prefix(std::min(rest.size(), name.size() + 1));
            EXPECT_EQ(foldedMark(name), name);
            EXPECT_TRUE(names.insert(name).second) << name << " stands twice";
        }
    }
}

TEST(PageAddress, TellsVaultsOnTheWebHoweverTheirAddressIsWritten) {
    struct Case {
        std::string_view address, host;
        bool isConcealed;
    };
    for (const Case& test : std::initializer_list<Case>{
             {"https://vault.bitwarden.com/#/vault", "vault.bitwarden.com", true},
             {"https://VAULT.Bitwarden.com.:443?x", "VAULT.Bitwarden.com", true},
             {"https://my.1password.com", "my.1password.com", true},
             {"view-source:https://lastpass.com/", "lastpass.com", true},
             {"https://user:word@pass.proton.me:8443/a@b", "pass.proton.me", true},
             {"https://passwords.google.com/options", "passwords.google.com", true},
             {"https://bitwarden.com/pricing", "bitwarden.com", false},
             {"https://not1password.com/", "not1password.com", false},
             {"https://example.org/https://lastpass.com/", "example.org", false},
             {"https://lastpass.com@example.org/", "example.org", false},
             {"https://example.org?u=@lastpass.com", "example.org", false},
             {"http://[::1]:8080/", "[", false},
             {"file:///home/lastpass.com", "", false},
             {"about:blank", "", false},
             {"://", "", false},
             {"", "", false}}) {
        EXPECT_EQ(hostOf(test.address), test.host) << test.address;
        EXPECT_EQ(isConcealedPage(test.address), test.isConcealed) << test.address;
    }
}

// Where Debian's own packages are installed, their entries are what the table has to know.
TEST(ApplicationCatalogue, KnowsTheInstalledEntriesOfRealPackages) {
    GLibThread thread("test");
    const ApplicationCatalogue catalogue(std::make_shared<const DesktopEntries>(thread));
    const std::pair<const char*, const char*> expected[] = {
        {"chromium", "com.google.Chrome"},
        {"org.gnome.Epiphany", "com.apple.Safari"},
        {"org.keepassxc.KeePassXC", "com.apple.keychainaccess.keepassxc"},
        {"keepassx2", "com.apple.keychainaccess.keepassxc"},
        {"org.gnome.seahorse.Application", "com.apple.keychainaccess.keyring"},
        {"qtpass", "com.apple.keychainaccess.pass"},
    };
    int found = 0;
    for (const auto& [identifier, bundle] : expected) {
        const auto file = std::filesystem::path("/usr/share/applications") /
                          (std::string(identifier) + ".desktop");
        if (!std::filesystem::exists(file))
            continue;
        ++found;
        WindowIdentity identity;
        identity.desktopId = identifier;
        const auto application = catalogue.application(identity);
        EXPECT_EQ(application.bundleIdentifier, bundle) << identifier;
        EXPECT_TRUE(application.name && !application.name->empty()) << identifier;
    }
    if (found == 0)
        GTEST_SKIP() << "none of the packages is installed";
}

TEST(ProcessFacts, TellThisProcessAndNothingOfOneThatIsGone) {
    const auto facts = processFacts(getpid());
    EXPECT_EQ(facts.executable, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(facts.program, "applications-test");
    EXPECT_FALSE(facts.keepsNothing);
    EXPECT_EQ(processFacts(0), ProcessFacts());
    EXPECT_TRUE(processFacts(1 << 30).executable.empty());
}

// While it starts, it holds a lock that is no profile's, too; then it starts anew as it was.
TEST(ProcessFacts, TellAFirefoxThatKeepsNothingWhateverElseItHasLocked) {
    namespace fs = std::filesystem;
    const test::TemporaryFolder folder;
    const auto write = [&](const char* name, const char* text) {
        fs::create_directories((folder.path() / name).parent_path());
        std::ofstream(folder.path() / name) << text;
    };
    fs::copy_file("/bin/sleep", folder.path() / "firefox");
    write("omni.ja", "");
    write("start/.parentlock", "");
    write("profile/.parentlock", "");
    const std::string started = "cd " + folder.path().string() +
                                " && exec 3<start/.parentlock 4<profile/.parentlock"
                                " && echo && exec ./firefox 100";
    test::ChildProcess firefox({"/bin/sh", "-c", started});
    firefox.readLine();
    const auto facts = [&] { return processFacts(firefox.pid()); };
    ASSERT_TRUE(
        test::Eventually{std::chrono::seconds(10)}([&] { return facts().program == "firefox"; }));
    const auto early = facts();
    EXPECT_TRUE(early.keepsNothing) << "nobody knows yet";
    write("profile/prefs.js", "user_pref(\"browser.startup.page\", 0);\n");
    EXPECT_FALSE(upToDate(early).keepsNothing);
    write("profile/user.js", "user_pref(\"browser.privatebrowsing.autostart\", true);\n");
    EXPECT_TRUE(facts().keepsNothing);
    EXPECT_TRUE(upToDate(early).keepsNothing);
}

} // namespace
} // namespace mnemora::desktop
