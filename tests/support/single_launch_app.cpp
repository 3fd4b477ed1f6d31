// A program that only applies its launch policy: resources_test stores
// different "BEOS:APP_FLAGS" in copies of it and starts them side by side.
//
//   single_launch_app SIGNATURE READY_FILE
//
// Once past the policy it creates READY_FILE and waits to be stopped.
#include <cstdio>
#include <unistd.h>

#include "LaunchPolicy.h"

int
main(int argc, char** argv)
{
	if (argc != 3)
		return 2;
	BPrivate::ApplyLaunchPolicy(argv[1]);

	FILE* ready = fopen(argv[2], "w");
	if (ready == NULL)
		return 1;
	fputs("running\n", ready);
	fclose(ready);
	while (true)
		pause();
}
