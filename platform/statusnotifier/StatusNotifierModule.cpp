// The module's entry: the tray of status notifier items that libbe loads.
#include "StatusNotifierTray.h"

#include "NotifierCore.h"
#include "NotifierSurface.h"

namespace BPrivate {

namespace {

// Shares the core with each surface it makes, so an item can outlive the tray that created it.
class NotifierTray : public StatusNotifierTray {
public:
	explicit NotifierTray(std::shared_ptr<NotifierCore> core) :
		fCore(std::move(core))
	{
	}

	bool HostAvailable() const override { return fCore->HostAvailable(); }

	std::unique_ptr<Surface> CreateItem(const SurfaceOptions& options,
		BMessenger events) override
	{
		return std::make_unique<NotifierSurface>(fCore, options, events);
	}

private:
	std::shared_ptr<NotifierCore> fCore;
};

} // namespace

} // namespace BPrivate


// The caller owns the tray returned. hostChanged must not be null and is moved from even when
// opening fails, in which case the result is null.
extern "C" BPrivate::StatusNotifierTray*
be_open_status_notifier_tray(std::function<void()>* hostChanged,
	std::string* error)
{
	std::shared_ptr<BPrivate::NotifierCore> core = BPrivate::NotifierCore::Open(
		std::move(*hostChanged), error);
	if (!core)
		return nullptr;
	return new BPrivate::NotifierTray(std::move(core));
}
