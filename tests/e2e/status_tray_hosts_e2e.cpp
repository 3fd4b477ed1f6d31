// The meter in status notifier hosts, pixel for pixel: one row per host,
// icon size and scale, each a real panel started by the row, with the
// meter shown as a status notifier item. A screenshot must show the bar
// as predicted at the row's whole scale (each unit a square of equal
// pixels, no colour that is not the meter's) and around it only the
// panel's own background: nothing stretched, nothing smeared.
//
// xfce4-panel's status tray runs under the row's X server with a session
// bus of its own; waybar runs on a headless sway, as a plain user of the
// test's own when the test runs as root (sway will not run as root), from
// a copy of the build that user can read. QM_E2E_SHOTS names a directory
// to keep every row's screenshot in.
#include <gtest/gtest.h>

#include <png.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MeterPicture.h"
#include "ProcessRunner.h"
#include "X11TestKit.h"

using namespace MeterScreen;

namespace {

const std::string kBin = BUILD_BIN_DIR;
const std::string kItem = "Quillmoss Dud2002";
const char* const kSwayUser = "qmtest-sway";
// Sessions and panels take their time to start on a loaded machine.
constexpr auto kSessionTimeout = std::chrono::seconds(30);

// A row: the host, the backend the meter shows through, the host's icon
// size in its own units and its scale, and the whole scale at which the
// bar must show on the screen. Both hosts draw the largest pixmap they are
// offered, whatever the others, scaled to their icon size: the bar is
// exact where that is a whole factor (16, 32 and 64 pixels), and where it
// is not (expected scale 0) the host's scaling leaves only the bar's
// height and colours to check.
struct Row {
	const char* host;
	const char* backend;
	int size;
	int scale;
	int expectedScale;
};

const Row kRows[] = {
	{ "xfce4-panel", "sni", 16, 1, 1 },
	{ "xfce4-panel", "sni", 22, 1, 1 },
	{ "xfce4-panel", "sni", 32, 1, 2 },
	{ "xfce4-panel", "sni", 16, 2, 2 },
	{ "xfce4-panel", "sni", 22, 2, 2 },
	{ "xfce4-panel", "sni", 32, 2, 4 },
	{ "waybar", "sni", 16, 1, 1 },
	{ "waybar", "sni", 22, 1, 1 },
	{ "waybar", "sni", 32, 1, 2 },
	{ "waybar", "sni", 16, 2, 2 },
	{ "waybar", "sni", 22, 2, 2 },
	{ "waybar", "sni", 32, 2, 4 },
};


std::string
RowName(const testing::TestParamInfo<Row>& info)
{
	std::string host = info.param.host;
	std::replace(host.begin(), host.end(), '-', '_');
	return host + "_" + info.param.backend + "_"
		+ std::to_string(info.param.size) + "_x"
		+ std::to_string(info.param.scale);
}


bool
WritePng(const Picture& picture, const std::string& path)
{
	std::vector<uint8> bytes;
	for (uint32 pixel : picture.pixels) {
		bytes.push_back((uint8)(pixel >> 16));
		bytes.push_back((uint8)(pixel >> 8));
		bytes.push_back((uint8)pixel);
	}
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	image.width = picture.width;
	image.height = picture.height;
	image.format = PNG_FORMAT_RGB;
	return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0,
			   nullptr)
		!= 0;
}


// The picture shrunk by scale, when each scale x scale square of the area
// (x, y, width * scale, height * scale) is one colour.
bool
Unscaled(const Picture& picture, int x, int y, int width, int height, int scale,
	Picture* unscaled, std::string* why)
{
	unscaled->width = width;
	unscaled->height = height;
	unscaled->pixels.clear();
	for (int row = 0; row < height; row++) {
		for (int column = 0; column < width; column++) {
			uint32 colour = picture.At(x + column * scale, y + row * scale);
			for (int dy = 0; dy < scale; dy++) {
				for (int dx = 0; dx < scale; dx++) {
					uint32 other = picture.At(x + column * scale + dx,
						y + row * scale + dy);
					if (other == colour)
						continue;
					*why = "unit " + std::to_string(column) + ","
						+ std::to_string(row) + " is not one colour: "
						+ Hex(colour) + " and " + Hex(other);
					return false;
				}
			}
			unscaled->pixels.push_back(colour);
		}
	}
	return true;
}


// Whether the screenshot shows the bar at `scale` in the area (left, top,
// width, height), and around it, `ring` pixels deep, only the colour the
// panel shows most along the bar's middle row.
bool
ShowsBarAt(const Picture& screen, int left, int top, int width, int height,
	int scale, std::string* why)
{
	int barWidth = kBarWidth * scale, barHeight = kBarHeight * scale;
	int x = -1, y = -1;
	for (int row = top; row + barHeight <= top + height && x < 0; row++) {
		for (int column = left; column + barWidth <= left + width; column++) {
			// The frame's corners, and nothing of its colour just outside.
			if (screen.At(column, row) != kFrame
				|| screen.At(column + barWidth - 1, row) != kFrame
				|| screen.At(column, row + barHeight - 1) != kFrame
				|| screen.At(column + barWidth - 1, row + barHeight - 1)
					!= kFrame)
				continue;
			x = column;
			y = row;
			break;
		}
	}
	if (x < 0) {
		*why = "no " + std::to_string(barWidth) + "x"
			+ std::to_string(barHeight) + " bar in the panel";
		return false;
	}
	Picture bar;
	if (!Unscaled(screen, x, y, kBarWidth, kBarHeight, scale, &bar, why))
		return false;
	int used = 0;
	if (!IsBar(bar, &used, why))
		return false;

	// The panel's own background: what its row through the bar's middle
	// shows most, away from the bar.
	std::map<uint32, int> counts;
	int middle = y + barHeight / 2;
	for (int column = left; column < left + width; column++) {
		if (column < x - barWidth || column >= x + 2 * barWidth)
			counts[screen.At(column, middle)]++;
	}
	uint32 background = 0;
	int most = 0;
	for (const auto& [colour, count] : counts) {
		if (count > most) {
			background = colour;
			most = count;
		}
	}
	// Two pixels around the bar at each side, as far as the screen goes:
	// a host that smears or stretches the bar shows other colours there.
	const int ring = 2;
	for (int row = y - ring; row < y + barHeight + ring; row++) {
		for (int column = x - ring; column < x + barWidth + ring; column++) {
			bool inside = row >= y && row < y + barHeight && column >= x
				&& column < x + barWidth;
			if (inside || row < 0 || column < 0 || row >= screen.height
				|| column >= screen.width)
				continue;
			if (screen.At(column, row) != background) {
				*why = "around the bar at " + std::to_string(column) + ","
					+ std::to_string(row) + ": " + Hex(screen.At(column, row))
					+ ", not the panel's " + Hex(background);
				return false;
			}
		}
	}
	return true;
}


// Whether the screenshot shows, in the area, a block as high as the host's
// icon (iconHeight) that is not the panel's background, with the bar's
// frame colour along its top and bottom rows and its idle colour in the
// middle: the bar as a host shows it scaled by a factor that is not whole.
bool
ShowsScaledBar(const Picture& screen, int left, int top, int width, int height,
	int iconHeight, std::string* why)
{
	// The panel's background: its commonest colour.
	std::map<uint32, int> counts;
	for (int row = top; row < top + height; row++) {
		for (int column = left; column < left + width; column++)
			counts[screen.At(column, row)]++;
	}
	uint32 background = 0;
	int most = 0;
	for (const auto& [colour, count] : counts) {
		if (count > most) {
			background = colour;
			most = count;
		}
	}
	// The block: the rows and columns that hold the frame's colour.
	int x0 = width, x1 = -1, y0 = height, y1 = -1;
	for (int row = top; row < top + height; row++) {
		for (int column = left; column < left + width; column++) {
			if (screen.At(column, row) != kFrame)
				continue;
			x0 = std::min(x0, column);
			x1 = std::max(x1, column);
			y0 = std::min(y0, row);
			y1 = std::max(y1, row);
		}
	}
	if (x1 < 0) {
		*why = "nothing of the bar's frame colour in the panel";
		return false;
	}
	if (y1 - y0 + 1 != iconHeight) {
		*why = "the bar is " + std::to_string(y1 - y0 + 1) + " high, not "
			+ std::to_string(iconHeight);
		return false;
	}
	if (screen.At((x0 + x1) / 2, (y0 + y1) / 2) != kIdle
		&& screen.At((x0 + x1) / 2, (y0 + y1) / 2) != kActive) {
		*why = "the bar's middle is "
			+ Hex(screen.At((x0 + x1) / 2, (y0 + y1) / 2));
		return false;
	}
	// Above and below it, the panel's own background.
	for (int column = x0; column <= x1; column++) {
		for (int row : { y0 - 1, y1 + 1 }) {
			if (row >= top && row < top + height
				&& screen.At(column, row) != background) {
				*why = "beside the bar at " + std::to_string(column) + ","
					+ std::to_string(row) + ": " + Hex(screen.At(column, row));
				return false;
			}
		}
	}
	return true;
}


// One panel along the top holding only the status tray, icons at `size`.
std::string
XfcePanelConfig(int size)
{
	return R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value=")"
		+ std::to_string(size + 12) + R"("/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="icon-size" type="int" value=")"
		+ std::to_string(size) + R"("/>
      <property name="square-icons" type="bool" value="false"/>
    </property>
  </property>
</channel>
)";
}


// Whoever runs a sway session: a plain user made for the test when we are
// root, ourselves otherwise.
bool
SwayUser(bool* switched, uid_t* uid, gid_t* gid, std::string* why)
{
	*switched = getuid() == 0;
	if (!*switched) {
		*uid = getuid();
		*gid = getgid();
		return true;
	}
	if (getpwnam(kSwayUser) == nullptr) {
		test::Result made = test::Run(
			{ test::FindProgram("useradd"), "--system", "--no-create-home",
				"--shell", "/usr/sbin/nologin", kSwayUser },
			test::Environment());
		// Another test may have made it meanwhile.
		if (getpwnam(kSwayUser) == nullptr) {
			*why = "useradd failed: " + made.err;
			return false;
		}
	}
	struct passwd* entry = getpwnam(kSwayUser);
	*uid = entry->pw_uid;
	*gid = entry->pw_gid;
	return true;
}


class StatusTrayHost : public ::testing::TestWithParam<Row> {
protected:
	void TearDown() override
	{
		if (fService != nullptr)
			fService->Stop();
		if (fPanel != nullptr)
			fPanel->Stop();
		if (fSway != nullptr) {
			// Sway's end ends its bus (dbus-run-session) and its clients.
			test::Run(AsUser({ test::FindProgram("swaymsg"), "exit" }),
				test::Environment());
			test::WaitUntil([&] { return !fSway->Running(); }, kSessionTimeout);
			fSway->Stop(SIGTERM, 10);
		}
		if (fBus != nullptr)
			fBus->Stop();
	}

	// xfce4-panel on this row's X server, on a session bus of its own.
	void StartXfcePanel(const Row& row)
	{
		for (const char* program : { "xfce4-panel", "dbus-daemon", "busctl" }) {
			ASSERT_FALSE(test::FindProgram(program).empty())
				<< program << " is not installed (scripts/install-deps.sh)";
		}
		std::string runtime = fDir.Path() + "/run";
		std::string config = fDir.Path() + "/config";
		std::string channel = config + "/xfce4/xfconf/xfce-perchannel-xml";
		ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
		ASSERT_TRUE(std::filesystem::create_directories(channel));
		std::ofstream(channel + "/xfce4-panel.xml")
			<< XfcePanelConfig(row.size);
		std::string socket = fDir.Path() + "/bus";
		fEnv.Set("DISPLAY", getenv("DISPLAY"))
			.Set("HOME", fDir.Path())
			.Set("XDG_RUNTIME_DIR", runtime)
			.Set("XDG_CONFIG_HOME", config)
			.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket)
			.Set("NO_AT_BRIDGE", "1");
		fBus = std::make_unique<test::Background>(
			std::vector<std::string>{ test::FindProgram("dbus-daemon"),
				"--session", "--nofork", "--address=unix:path=" + socket },
			fEnv);
		ASSERT_TRUE(test::WaitUntil(
			[&] {
				return MeterRun(
						   { test::FindProgram("busctl"), "--user", "status" })
						   .exitCode
					== 0;
			},
			kSessionTimeout))
			<< fBus->Err();
		test::Environment panelEnv = fEnv;
		panelEnv.Set("GDK_SCALE", std::to_string(row.scale));
		fPanel = std::make_unique<test::Background>(
			std::vector<std::string>{ test::FindProgram("xfce4-panel"),
				"--disable-wm-check" },
			panelEnv);
		ASSERT_TRUE(WaitForHost())
			<< "the panel's status tray did not start: " << fPanel->Err();
	}

	// waybar on a headless sway whose output has the row's scale.
	void StartWaybar(const Row& row)
	{
		for (const char* program : { "sway", "waybar", "grim", "Xwayland",
				 "dbus-run-session", "busctl", "swaymsg" }) {
			ASSERT_FALSE(test::FindProgram(program).empty())
				<< program << " is not installed (scripts/install-deps.sh)";
		}
		std::string why;
		ASSERT_TRUE(SwayUser(&fSwitched, &fUid, &fGid, &why)) << why;
		// The user passes through the test's directory to a home of its
		// own, where the build is copied.
		chmod(fDir.Path().c_str(), 0711);
		fHome = fDir.Path() + "/home";
		fMeterBin = fHome + "/bin";
		std::filesystem::create_directories(fMeterBin);
		for (const char* file :
			{ "deskbar", "QMApp", "QMView", "libbe.so", "libbe_fonts.so",
				"libbe_png.so", "libbe_statusnotifier.so" }) {
			std::filesystem::copy_file(kBin + "/" + file,
				fMeterBin + "/" + file);
		}
		std::filesystem::create_directories(fHome + "/run");
		std::filesystem::create_directories(fHome + "/config");
		chmod(fHome.c_str(), 0700);
		chmod((fHome + "/run").c_str(), 0700);
		std::ofstream(fHome + "/waybar.json")
			<< R"({"layer": "top", "position": "top", "height": )"
			<< row.size + 14 << R"(, "modules-right": ["tray"],)"
			<< R"( "tray": {"icon-size": )" << row.size << "}}";
		std::ofstream(fHome + "/waybar.css")
			<< "* { font-family: monospace; font-size: 12px; }\n"
			<< "window#waybar { background: #3c5a78; }\n";
		std::ofstream(fHome + "/sway.conf")
			<< "output HEADLESS-1 resolution " << 640 * row.scale << "x"
			<< 480 * row.scale << " scale " << row.scale
			<< " bg #303030 solid_color\n"
			<< "xwayland enable\n"
			<< "exec " << test::FindProgram("waybar") << " -c " << fHome
			<< "/waybar.json -s " << fHome << "/waybar.css\n"
			<< "exec env > " << fHome << "/session.env.part && mv " << fHome
			<< "/session.env.part " << fHome << "/session.env\n";
		if (fSwitched) {
			for (const auto& entry :
				std::filesystem::recursive_directory_iterator(fHome))
				lchown(entry.path().c_str(), fUid, fGid);
			lchown(fHome.c_str(), fUid, fGid);
		}
		fSway = std::make_unique<test::Background>(
			AsUser({ "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
					   "WLR_LIBINPUT_NO_DEVICES=1", "NO_AT_BRIDGE=1",
					   test::FindProgram("dbus-run-session"), "--",
					   test::FindProgram("sway"), "-c", fHome + "/sway.conf" },
				false),
			test::Environment());
		ASSERT_TRUE(
			test::WaitUntil([&] { return ReadSession(); }, kSessionTimeout))
			<< "sway did not start: " << fSway->Err();
		ASSERT_TRUE(WaitForHost()) << fSway->Err();
	}

	bool ReadSession()
	{
		std::ifstream file(fHome + "/session.env");
		if (!file)
			return false;
		std::string line;
		fSession.clear();
		while (std::getline(file, line)) {
			for (const char* name : { "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
					 "WAYLAND_DISPLAY", "SWAYSOCK" }) {
				if (line.rfind(std::string(name) + "=", 0) == 0)
					fSession.push_back(line);
			}
		}
		return fSession.size() == 4;
	}

	// argv as the sway session's user, in a clean environment of the
	// session's (or none).
	std::vector<std::string> AsUser(const std::vector<std::string>& argv,
		bool inSession = true)
	{
		std::vector<std::string> command;
		if (fSwitched)
			command = { test::FindProgram("runuser"), "-u", kSwayUser, "--" };
		command.push_back(test::FindProgram("env"));
		command.push_back("-i");
		command.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
		command.push_back("HOME=" + fHome);
		command.push_back("XDG_RUNTIME_DIR=" + fHome + "/run");
		command.push_back("XDG_CONFIG_HOME=" + fHome + "/config");
		// Sanitizer builds keep their settings across the switch.
		for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS",
				 "TSAN_OPTIONS", "LSAN_OPTIONS" }) {
			if (const char* value = getenv(name))
				command.push_back(std::string(name) + "=" + value);
		}
		if (inSession)
			command.insert(command.end(), fSession.begin(), fSession.end());
		command.insert(command.end(), argv.begin(), argv.end());
		return command;
	}

	// Runs argv where the meter runs: in the sway session or beside the
	// panel.
	test::Result MeterRun(const std::vector<std::string>& argv)
	{
		if (fSway != nullptr)
			return test::Run(AsUser(argv), test::Environment());
		return test::Run(argv, fEnv);
	}

	bool WaitForHost()
	{
		return test::WaitUntil(
			[&] {
				return MeterRun(
						   { test::FindProgram("busctl"), "--user",
							   "get-property", "org.kde.StatusNotifierWatcher",
							   "/StatusNotifierWatcher",
							   "org.kde.StatusNotifierWatcher",
							   "IsStatusNotifierHostRegistered" })
						   .out
					== "b true\n";
			},
			kSessionTimeout);
	}

	// The service showing its items through the row's backend, at the
	// row's scale, with the meter installed.
	void StartMeter(const Row& row)
	{
		std::string bin = fSway != nullptr ? fMeterBin : kBin;
		std::vector<std::string> service{ bin + "/deskbar",
			std::string("--backend=") + row.backend };
		std::string scale = "QM_SCALE=" + std::to_string(row.scale);
		if (fSway != nullptr) {
			service.insert(service.begin(), scale);
			fService = std::make_unique<test::Background>(AsUser(service),
				test::Environment());
		} else {
			test::Environment env = fEnv;
			env.Set("QM_SCALE", std::to_string(row.scale));
			fService = std::make_unique<test::Background>(service, env);
		}
		ASSERT_TRUE(test::WaitUntil(
			[&] {
				return MeterRun({ bin + "/deskbar", "--list" }).exitCode == 0;
			},
			kSessionTimeout))
			<< fService->Err();
		test::Result installed = MeterRun({ bin + "/QMApp" });
		ASSERT_EQ(installed.exitCode, 0) << installed.err;
		std::string now;
		ASSERT_TRUE(test::WaitUntil(
			[&] {
				now = test::ListedPlacement(
					MeterRun({ bin + "/deskbar", "--list" }).out, kItem);
				return now == row.backend;
			},
			kSessionTimeout))
			<< "the meter shows in \"" << now << "\": " << fService->Err();
	}

	// The screen as the row's host shows it.
	bool Screenshot(Picture* screen, std::string* why)
	{
		if (fSway == nullptr) {
			X11TestKit::XProbe probe;
			::Display* display = probe.Connection();
			int screenNumber = DefaultScreen(display);
			*screen = ScreenPicture(probe, 0, 0,
				DisplayWidth(display, screenNumber),
				DisplayHeight(display, screenNumber));
			return screen->width > 0;
		}
		std::string shot = fHome + "/shot.png";
		test::Result grabbed = MeterRun({ test::FindProgram("grim"), shot });
		if (grabbed.exitCode != 0 || !ReadPng(shot, screen)) {
			*why = "grim failed: " + grabbed.err;
			return false;
		}
		return true;
	}

	void KeepShot(const Picture& screen)
	{
		const char* directory = getenv("QM_E2E_SHOTS");
		if (directory == nullptr || directory[0] == '\0')
			return;
		const auto* info
			= testing::UnitTest::GetInstance()->current_test_info();
		std::string name = info->name();
		std::replace(name.begin(), name.end(), '/', '_');
		WritePng(screen, std::string(directory) + "/" + name + ".png");
	}

	test::TempDir fDir;
	test::Environment fEnv;
	std::unique_ptr<test::Background> fBus;
	std::unique_ptr<test::Background> fPanel;
	std::unique_ptr<test::Background> fSway;
	std::unique_ptr<test::Background> fService;
	bool fSwitched = false;
	uid_t fUid = 0;
	gid_t fGid = 0;
	std::string fHome;
	std::string fMeterBin;
	std::vector<std::string> fSession;
};

} // namespace


TEST_P(StatusTrayHost, ShowsTheBarPixelForPixel)
{
	const Row& row = GetParam();
	if (std::string(row.host) == "waybar")
		StartWaybar(row);
	else
		StartXfcePanel(row);
	if (HasFatalFailure())
		return;
	StartMeter(row);
	if (HasFatalFailure())
		return;

	// Along the top: the panel, as high as the host's scale makes it.
	int panelHeight = (row.size + 14) * row.scale;
	Picture screen;
	std::string why;
	bool shown = test::WaitUntil(
		[&] {
			if (!Screenshot(&screen, &why))
				return false;
			int height = std::min(panelHeight, screen.height);
			if (row.expectedScale == 0) {
				return ShowsScaledBar(screen, 0, 0, screen.width, height,
					row.size * row.scale, &why);
			}
			return ShowsBarAt(screen, 0, 0, screen.width, height,
				row.expectedScale, &why);
		},
		kSessionTimeout);
	KeepShot(screen);
	EXPECT_TRUE(shown) << why;
}


INSTANTIATE_TEST_SUITE_P(Rows, StatusTrayHost, testing::ValuesIn(kRows),
	RowName);
