#pragma once
// The A/B value step shared by the installer's reports.

#include <vector>

#include "telemetry/tracker/installer_reports.h"
#include "telemetry/tracker/zr_context_properties.h"

// When extra holds "AB" and its value (in UTF-8) is a valid A/B value, sets
// the context property "zrc_ab" for the given kinds. Throws
// korvel::telemetry::ZrException for an invalid value.
void AttachAbValue(const ReportExtra& extra,
                   const std::vector<korvel::telemetry::ZrEventKind>& kinds,
                   korvel::telemetry::ZrContextProperties& context);
