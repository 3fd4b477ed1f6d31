/*
 * QMApp: toggles the memory meter in the Deskbar. Each launch either hands
 * the add-on file beside the executable to the Deskbar or, when the meter
 * is already there, offers to remove it; then the application quits. The
 * whole job runs in the constructor, in the main thread.
 */
#ifndef QM_APP_H
#define QM_APP_H

#include <Application.h>

class QMApp : public BApplication {
public:
	QMApp(const char* signature);
};

#endif // QM_APP_H
