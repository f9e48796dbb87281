// SPDX-License-Identifier: MIT
// vorn-exporter: the mesh for Prometheus' textfile collector and an MQTT broker.
#include "exporter.h"
#include "options.h"

#include <stdio.h>

int main(int argc, char **argv)
{
	vorn_exporter::options o;
	int status = 0;
	switch (vorn_exporter::parse_options(argc, argv, o, stderr)) {
	case vorn_exporter::parse_result::usage_error:
		status = 2;
		break;
	case vorn_exporter::parse_result::exit_ok:
		if (o.version)
			printf("vorn-exporter %s\n", VORN_VERSION);
		else
			vorn_exporter::print_usage(stdout);
		break;
	case vorn_exporter::parse_result::run:
		status = vorn_exporter::run_exporter(o);
		break;
	}
	vorn_exporter::release_options(o);
	return status;
}
