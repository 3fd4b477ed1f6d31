/*
 * Gives a panel settings of its own, starts it and waits until it really holds the tray. For an
 * X11 tray that is the owner of a selection, read by Owner; for a status-notifier host it is a
 * property on the session bus, read by HostRegistered. The constructor prepares the home and fEnv,
 * Start launches the panel, and Stop ends it but leaves its bus or sway session, so that Start can
 * follow again; the destructor ends those too. Waybar lives inside fSway, so its commands pass
 * through InSession, while the other panels are children run with fEnv.
 */
#include "TrayHost.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include "MeterPicture.h"
#include "Wait.h"

namespace TrayHost {

namespace {

// The selection a system tray owns on screen 0; the number at its end is the screen's.
const char* kTraySelection = "_NET_SYSTEM_TRAY_S0";

// xfce4-panel starts slowly (a session bus, its settings daemon, a check
// for a window manager); the others take well under the usual watchdog.
constexpr std::chrono::seconds kSlowStart{ 30 };


// The first match in PATH wins. An empty result means not found, which IsInstalled and Start both
// rely on.
std::string
PathOf(const char* program)
{
	const char* path = getenv("PATH");
	std::stringstream directories(path != nullptr ? path : "");
	std::string directory;
	while (std::getline(directories, directory, ':')) {
		std::string candidate = directory + "/" + program;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	return std::string();
}


void
WriteFile(const std::string& path, const std::string& text)
{
	std::string directory = path.substr(0, path.rfind('/'));
	std::string partial;
	std::stringstream parts(directory);
	std::string part;
	// Makes the directories from the top down: "/a/b/file" gives "/", "/a/" and "/a/b/". mkdir
	// fails on those that exist already, and that is ignored.
	while (std::getline(parts, part, '/')) {
		partial += part + "/";
		mkdir(partial.c_str(), 0700);
	}
	// The temporary stream is closed at the end of the statement, so the text is in the file
	// before a panel starts.
	std::ofstream(path) << text;
}


// xfce4-panel's settings: one panel along the top (or bottom) edge, as
// high as given, holding these plugins in turn (each the end of its
// property: its name's value, and what it holds).
std::string
XfcePanelChannel(bool bottom, int height,
	const std::vector<std::string>& plugins)
{
	std::string ids, properties;
	// An id in the list and the number in a property's name must agree: two plugins give the ids 1
	// and 2 and the properties plugin-1 and plugin-2. The text of a plugin goes in unescaped and
	// has to close its own element.
	for (size_t i = 0; i < plugins.size(); i++) {
		std::string id = std::to_string(i + 1);
		ids += "    <value type=\"int\" value=\"" + id + "\"/>\n";
		properties += "  <property name=\"plugin-" + id + "\" type=\"string\" "
			+ plugins[i] + "\n";
	}
	return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
		   "<channel name=\"xfce4-panel\" version=\"1.0\">\n"
		   " <property name=\"configver\" type=\"int\" value=\"2\"/>\n"
		   " <property name=\"panels\" type=\"array\">\n"
		   "  <value type=\"int\" value=\"1\"/>\n"
		   "  <property name=\"panel-1\" type=\"empty\">\n"
		   "   <property name=\"position\" type=\"string\" value=\""
		+ std::string(bottom ? "p=10" : "p=6")
		+ ";x=0;y=0\"/>\n"
		  "   <property name=\"length\" type=\"uint\" value=\"100\"/>\n"
		  "   <property name=\"position-locked\" type=\"bool\""
		  " value=\"true\"/>\n"
		  "   <property name=\"size\" type=\"uint\" value=\""
		+ std::to_string(height)
		+ "\"/>\n"
		  "   <property name=\"plugin-ids\" type=\"array\">\n"
		+ ids
		+ "   </property>\n"
		  "  </property>\n"
		  " </property>\n"
		  " <property name=\"plugins\" type=\"empty\">\n"
		+ properties
		+ " </property>\n"
		  "</channel>\n";
}

} // namespace


const char*
ProgramOf(Kind kind)
{
	switch (kind) {
		case Kind::Trayer:
			return "trayer";
		case Kind::Tint2:
			return "tint2";
		case Kind::Xfce4Panel:
			return "xfce4-panel";
		case Kind::Lxpanel:
			return "lxpanel";
		// The same program as Xfce4Panel: its settings, and the way the host waits for it, make
		// the difference.
		case Kind::Xfce4StatusTray:
			return "xfce4-panel";
		case Kind::Waybar:
			return "waybar";
	}
	return "";
}


const char*
NameOf(Kind kind)
{
	return kind == Kind::Xfce4StatusTray ? "xfce4-panel's status tray"
										 : ProgramOf(kind);
}


// Decides how Start, Stop and the destructor tell that the tray is taken or free, so a new kind
// has to be placed here correctly or they wait for the wrong sign.
bool
IsStatusNotifierHost(Kind kind)
{
	return kind == Kind::Xfce4StatusTray || kind == Kind::Waybar;
}


bool
IsInstalled(Kind kind)
{
	// Counts the helpers as well as the panel. Xfce4Panel needs a bus but is watched through the X
	// selection, so busctl is asked for only with the status-notifier hosts.
	std::vector<const char*> programs{ ProgramOf(kind) };
	switch (kind) {
		case Kind::Xfce4Panel:
			programs.push_back("dbus-run-session");
			break;
		case Kind::Xfce4StatusTray:
			programs.insert(programs.end(), { "dbus-run-session", "busctl" });
			break;
		case Kind::Waybar:
			programs.insert(programs.end(),
				{ "sway", "grim", "Xwayland", "dbus-run-session", "busctl",
					"swaymsg" });
			break;
		default:
			break;
	}
	for (const char* program : programs) {
		if (PathOf(program).empty())
			return false;
	}
	return true;
}


Host::Host(Kind kind, const test::Environment& env, Options options) :
	fKind(kind),
	fOptions(options),
	fEnv(env)
{
	// The host reads and writes only its own settings.
	std::string home = fHome.Path();
	mkdir((home + "/run").c_str(), 0700);
	// Changes the host's own copy of the environment, not the caller's. Without the two Unset
	// calls the panel could join the desktop session of whoever runs the tests; StartBus sets a
	// new bus address later.
	fEnv.Set("HOME", home)
		.Set("XDG_CONFIG_HOME", home + "/config")
		.Set("XDG_CACHE_HOME", home + "/cache")
		.Set("XDG_DATA_HOME", home + "/data")
		.Set("XDG_RUNTIME_DIR", home + "/run")
		.Set("NO_AT_BRIDGE", "1")
		.Unset("DBUS_SESSION_BUS_ADDRESS")
		.Unset("SESSION_MANAGER");
	if (kind == Kind::Xfce4StatusTray)
		fEnv.Set("GDK_SCALE", std::to_string(fOptions.scale));
	if (kind == Kind::Waybar) {
		e2e::SwaySession::Options session;
		session.height = fOptions.height;
		// Zero or less leaves the icon size to the panel, but waybar's settings are written with a
		// number, so 16 stands in.
		session.iconSize = fOptions.iconSize > 0 ? fOptions.iconSize : 16;
		session.scale = fOptions.scale;
		session.plainX = fOptions.plainX;
		// Made here but not started: Start does that. Its home lies below this host's, which
		// therefore has to outlast it.
		fSway = std::make_unique<e2e::SwaySession>(home, BUILD_BIN_DIR,
			session);
	}
	WriteConfiguration();
}


Host::~Host()
{
	// A panel that restarted itself is no child of ours: it is asked to
	// quit, or the tray stays taken.
	if (fRestarted)
		test::Run({ PathOf(ProgramOf(fKind)), "--quit" }, fEnv);
	// Null after Stop, or when Start never came as far as the panel.
	if (fProcess)
		fProcess->Stop(SIGTERM, 5);
	fProcess.reset();
	// The next test on this display starts without a tray.
	if (!IsStatusNotifierHost(fKind))
		test::WaitUntil([&] { return Owner() == None; });
	fSway.reset();
	// Last, because the panel is a client of this bus. The negative id signals the whole process
	// group, so the daemons the bus started end with it.
	if (fBus) {
		// The bus and the settings daemon it started share its group.
		kill(-fBus->Pid(), SIGTERM);
		fBus->Stop(SIGTERM, 5);
	}
}


void
Host::WriteConfiguration()
{
	std::string config = fHome.Path() + "/config";
	std::string height = std::to_string(fOptions.height);
	switch (fKind) {
		// Trayer takes all its settings from the command line in Start.
		case Kind::Trayer:
			break;

		case Kind::Tint2:
			// The item S is tint2's system tray; as the only item, it leaves nothing else on the
			// panel but the plain background.
			WriteFile(config + "/tint2/tint2rc",
				"rounded = 0\n"
				"border_width = 0\n"
				"background_color = #3050a0 100\n"
				"border_color = #000000 0\n"
				"panel_items = S\n"
				"panel_position = "
					+ std::string(fOptions.bottom ? "bottom" : "top")
					+ " center horizontal\n"
					  "panel_size = 100% "
					+ height
					+ "\n"
					  "panel_background_id = 1\n"
					  "systray_padding = 2 2 2\n"
					  "systray_background_id = 0\n");
			break;

		case Kind::Lxpanel:
			// "test" is the profile's name, which Start passes with --profile; the two must stay
			// the same.
			WriteFile(config + "/lxpanel/test/panels/panel",
				"Global {\n"
				"  edge="
					+ std::string(fOptions.bottom ? "bottom" : "top")
					+ "\n"
					  "  align=left\n"
					  "  widthtype=percent\n"
					  "  width=100\n"
					  "  heighttype=pixel\n"
					  "  height="
					+ height
					+ "\n"
					  "  transparent=0\n"
					  "  background=0\n"
					  "  autohide=0\n"
					  "  setdocktype=1\n"
					  "}\n"
					  "Plugin {\n"
					  "  type=tray\n"
					  "}\n");
			WriteFile(config + "/lxpanel/test/config",
				"[Command]\nFileManager=true\nTerminal=true\n");
			break;

		case Kind::Xfce4Panel:
			// A clock beside the tray, as on many desktops: its digits are
			// what an icon that leaves its margin unpainted shows.
			WriteFile(config
					+ "/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
				XfcePanelChannel(fOptions.bottom, fOptions.height,
					{ "value=\"clock\"/>", "value=\"systray\"/>" }));
			break;

		case Kind::Xfce4StatusTray:
		{
			// One panel along the top holding only the status tray.
			std::string tray = "value=\"systray\"/>";
			// With a size the tray's element stays open to hold two properties and is closed after
			// them; without one it closes at once and the plugin keeps its own default.
			if (fOptions.iconSize > 0) {
				tray = "value=\"systray\">\n"
					   "   <property name=\"icon-size\" type=\"int\" value=\""
					+ std::to_string(fOptions.iconSize)
					+ "\"/>\n"
					  "   <property name=\"square-icons\" type=\"bool\" "
					  "value=\"false\"/>\n"
					  "  </property>";
			}
			WriteFile(config
					+ "/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
				XfcePanelChannel(false, fOptions.height, { tray }));
			break;
		}

		case Kind::Waybar:
			// The session writes waybar's.
			break;
	}
}


bool
Host::Start(std::string* why)
{
	if (fKind == Kind::Waybar)
		return StartWaybar(why);
	std::string program = PathOf(ProgramOf(fKind));
	if (program.empty()) {
		*why = std::string(ProgramOf(fKind)) + " is not installed";
		return false;
	}
	// Read before the launch, so that WaitForOwner cannot take a tray that already ran for the new
	// one.
	Window before = Owner();
	std::vector<std::string> arguments{ program };
	switch (fKind) {
		case Kind::Trayer:
			arguments.insert(arguments.end(),
				{ "--edge", fOptions.bottom ? "bottom" : "top", "--align",
					fOptions.align, "--widthtype", "request", "--height",
					std::to_string(fOptions.height), "--transparent", "false",
					"--tint", "0x000000", "--SetDockType", "true" });
			break;
		case Kind::Tint2:
		{
			// tint2 waits for the desktops that a window manager would
			// publish.
			::Display* display = fProbe.Connection();
			// Xlib reads format 32 data as an array of long, also where a long has 64 bits; an int
			// here would be read past its end.
			long desktops = 1;
			long current = 0;
			XChangeProperty(display, fProbe.Root(),
				XInternAtom(display, "_NET_NUMBER_OF_DESKTOPS", False),
				XA_CARDINAL, 32, PropModeReplace,
				(const unsigned char*)&desktops, 1);
			XChangeProperty(display, fProbe.Root(),
				XInternAtom(display, "_NET_CURRENT_DESKTOP", False),
				XA_CARDINAL, 32, PropModeReplace,
				(const unsigned char*)&current, 1);
			// The panel reads the properties over another connection, so they have to reach the
			// server before it starts.
			XSync(display, False);
			arguments.insert(arguments.end(),
				{ "-c", fHome.Path() + "/config/tint2/tint2rc" });
			break;
		}
		case Kind::Lxpanel:
			arguments.insert(arguments.end(), { "--profile", "test" });
			break;
		case Kind::Xfce4Panel:
		case Kind::Xfce4StatusTray:
			// Has to come before the panel's launch: it puts the bus address into fEnv, which the
			// new process is given below.
			if (!StartBus(why))
				return false;
			arguments.push_back("--disable-wm-check");
			break;
		case Kind::Waybar:
			break;
	}
	fProcess = std::make_unique<test::Background>(arguments, fEnv);
	return WaitForOwner(before, why);
}


bool
Host::StartBus(std::string* why)
{
	// A restarted panel comes back on the same bus, so clients that joined it keep a valid
	// address.
	if (fBus)
		return true;
	// The panel's settings daemon is started by the bus, with the bus's
	// environment: the private directories above. dbus-run-session runs
	// the shell once its bus listens.
	std::string address = fHome.Path() + "/bus-address";
	// The address is written under another name and moved into place, so a reader finds all of it
	// or no file. dbus-run-session ends its bus when its program ends, so the sleep keeps the bus
	// up, for ten minutes at most.
	fBus = std::make_unique<test::Background>(
		std::vector<std::string>{ PathOf("dbus-run-session"), "--", "/bin/sh",
			"-c",
			"printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > '" + address
				+ ".new' && mv '" + address + ".new' '" + address
				+ "' && exec sleep 600" },
		fEnv);
	if (!test::WaitUntil([&] { return !test::ReadFile(address).empty(); })) {
		*why = "dbus-run-session gave no bus: " + fBus->Err();
		return false;
	}
	fEnv.Set("DBUS_SESSION_BUS_ADDRESS", test::ReadFile(address));
	return true;
}


bool
Host::StartWaybar(std::string* why)
{
	// After a Stop sway still runs and only waybar is gone, so waybar is started again as sway's
	// child, with the session's environment.
	if (!fSway->Running()) {
		// Sway starts waybar itself.
		if (!fSway->Start(why))
			return false;
	} else {
		test::Run(fSway->AsUser(
					  { PathOf("swaymsg"), "exec", fSway->WaybarCommand() }),
			test::Environment());
	}
	// The first argument is not used for a status-notifier host, which is looked for on the bus.
	return WaitForOwner(None, why);
}


bool
Host::Stop(int signal, std::string* why)
{
	if (fKind == Kind::Waybar) {
		// Waybar is sway's child: the watcher's own process, as the bus
		// knows it.
		std::string status = "\n"
			+ test::Run(InSession({ PathOf("busctl"), "--user", "status",
							"org.kde.StatusNotifierWatcher" }),
				test::Environment())
				  .out;
		// The newline put before the output lets the first line match too, and keeps "PPID=" from
		// matching. The sign is five characters long, so "\nPID=1234" is read from offset 5 and
		// atoi stops at the line's end.
		size_t at = status.find("\nPID=");
		pid_t pid = at == std::string::npos ? 0 : atoi(&status[at + 5]);
		// A process id of 0 would make kill signal the test's own process group, so a missing or
		// unreadable number must not get that far.
		if (pid <= 0 || kill(pid, signal) != 0) {
			*why = "no waybar to end: " + status;
			return false;
		}
	} else {
		if (!fProcess) {
			*why = "not started";
			return false;
		}
		// The exit status is not looked at: a panel ended by SIGKILL cannot exit cleanly. What
		// counts is that the tray becomes free below.
		fProcess->Stop(signal);
		fProcess.reset();
	}
	if (IsStatusNotifierHost(fKind)) {
		// Once the watcher has left the bus, busctl fails and prints no value, which
		// HostRegistered also reports as false.
		if (!test::WaitUntil([&] { return !HostRegistered(); })) {
			*why = std::string(NameOf(fKind)) + " is still registered";
			return false;
		}
		return true;
	}
	if (!test::WaitUntil([&] { return Owner() == None; })) {
		*why = std::string(NameOf(fKind)) + " still owns the tray";
		return false;
	}
	return true;
}


bool
Host::RestartItself(std::string* why)
{
	// The new panel's window may well have the old one's id (the server
	// hands a new client the ids an old one let go of): the tray's
	// announcement on the root tells that it took over.
	::Display* display = XOpenDisplay(nullptr);
	// This connection is the function's own, so the root's events are not mixed with those of
	// fProbe.
	if (display == nullptr) {
		*why = "no X server";
		return false;
	}
	Window root = DefaultRootWindow(display);
	// A new selection owner sends its MANAGER message to the root with this mask, so only a client
	// that selected it is told.
	XSelectInput(display, root, StructureNotifyMask);
	// The server must know of the selection before the panel restarts, or a quick announcement
	// would be missed.
	XSync(display, False);
	Atom manager = XInternAtom(display, "MANAGER", False);
	Atom selection = XInternAtom(display, kTraySelection, False);

	test::Result result = test::Run({ PathOf(ProgramOf(fKind)), "-r" }, fEnv);
	bool announced = result.exitCode == 0
		&& test::WaitUntil(
			[&] {
				// Takes every waiting event, since the root reports other changes as well;
				// XNextEvent would block if it were called with none pending.
				while (XPending(display) > 0) {
					XEvent event;
					XNextEvent(display, &event);
					// Other managers announce themselves with the same message; the second data
					// word names the selection that was taken.
					if (event.type == ClientMessage
						&& event.xclient.message_type == manager
						&& (Atom)event.xclient.data.l[1] == selection)
						return true;
				}
				return false;
			},
			kSlowStart);
	XCloseDisplay(display);
	// Set even when no announcement came, because a new panel may be running all the same and the
	// destructor has to ask it to quit. A later failure does not clear it.
	fRestarted = fRestarted || result.exitCode == 0;
	if (!announced) {
		*why = result.exitCode != 0
			? "-r failed: " + result.err
			: std::string(NameOf(fKind)) + " never came back: " + Err();
		return false;
	}
	return true;
}


bool
Host::WaitForOwner(Window other, std::string* why)
{
	if (IsStatusNotifierHost(fKind)) {
		if (!test::WaitUntil([&] { return HostRegistered(); }, kSlowStart)) {
			*why = std::string(NameOf(fKind))
				+ " never registered as a status notifier host: " + Err();
			return false;
		}
		return true;
	}
	auto timeout = fKind == Kind::Xfce4Panel ? kSlowStart : test::kWatchdog;
	if (!test::WaitUntil(
			[&] {
				// Read once a try, so that both comparisons are about the same owner. An owner
				// equal to the earlier one does not count: the old tray may not have let go yet.
				Window owner = Owner();
				return owner != None && owner != other;
			},
			timeout)) {
		*why = std::string(NameOf(fKind)) + " never took the tray: " + Err();
		return false;
	}
	return true;
}


Window
Host::Owner()
{
	return fProbe.SelectionOwner(kTraySelection);
}


bool
Host::Docks(Window icon, const std::string& fallbackName)
{
	if (icon == None || !fProbe.IsShowing(icon))
		return false;
	// An icon that is its own top-level window lies in no panel, even though it is showing.
	Window top = fProbe.TopLevel(icon);
	if (top == None || top == icon)
		return false;
	// A window manager frames the fallback: look at every ancestor.
	for (Window window = fProbe.Parent(icon);
		 window != None && window != fProbe.Root();
		 window = fProbe.Parent(window)) {
		if (fProbe.Name(window) == fallbackName)
			return false;
	}
	return true;
}


std::string
Host::BusAddress() const
{
	// Empty without a bus of the host's own, as with waybar, and Session then leaves its
	// environment alone.
	return fBus ? test::ReadFile(fHome.Path() + "/bus-address") : std::string();
}


// busctl prints a property as its type and value, so the exact text "b true" and a newline is the
// only yes. A bus that does not answer and a watcher that is not there both read as no, which
// suits the waits in Start and Stop.
bool
Host::HostRegistered()
{
	// Its status tray (or waybar) is the watcher, and its own host.
	return test::Run(
			   InSession({ PathOf("busctl"), "--user", "get-property",
				   "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
				   "org.kde.StatusNotifierWatcher",
				   "IsStatusNotifierHostRegistered" }),
			   fSway ? test::Environment() : fEnv)
			   .out
		== "b true\n";
}


std::vector<std::string>
Host::InSession(const std::vector<std::string>& argv, bool withX) const
{
	// Outside sway a command needs no wrapping, but its caller then has to pass the environment
	// itself.
	return fSway ? fSway->AsUser(argv, true, withX) : argv;
}


std::string
Host::Bin() const
{
	// Empty tells the caller to use the build's own directory; the sway user has a copy instead.
	return fSway ? fSway->Bin() : std::string();
}


bool
Host::Screenshot(MeterScreen::Picture* screen, std::string* why)
{
	if (!fSway) {
		::Display* display = fProbe.Connection();
		int number = DefaultScreen(display);
		*screen = MeterScreen::ScreenPicture(fProbe, 0, 0,
			DisplayWidth(display, number), DisplayHeight(display, number));
		// A picture without width is how a failed reading shows.
		if (screen->width <= 0)
			*why = "the screen could not be read";
		return screen->width > 0;
	}
	// grim runs as the session's user, so the file goes to a home that user can write to. Each
	// shot replaces the last one.
	std::string shot = fSway->Home() + "/shot.png";
	test::Result grabbed = test::Run(InSession({ PathOf("grim"), shot }),
		test::Environment());
	if (grabbed.exitCode != 0 || !MeterScreen::ReadPng(shot, screen)) {
		*why = "grim failed: " + grabbed.err;
		return false;
	}
	return true;
}


std::string
Host::Err() const
{
	// Joins what sway, the panel and the bus wrote, as a failed start may be explained by any of
	// them; after Stop the panel's part is gone with its process.
	std::string err;
	if (fSway)
		err += fSway->Err();
	if (fProcess)
		err += fProcess->Err();
	if (fBus)
		err += fBus->Err();
	return err;
}

} // namespace TrayHost
