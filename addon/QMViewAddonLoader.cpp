/*
 * The add-on's entry point: the Deskbar loads the add-on file and calls this
 * to get the meter view, which it then owns.
 */
#include "QMView.h"

extern "C" _EXPORT BView*
instantiate_deskbar_item()
{
	return new QMView(BRect(0, 0, 8, 15), QM_ITEM_NAME);
}
