// The manual of a device: its manual name, which names its help-book registration.
#pragma once

#include <QString>

// "Vexmar 7310Q Mark II" gives "7310Q II", a scanner of the family the rest after "Vexmar ",
// any other name its second word ("Ostrel XY1234 series" gives "XY1234"), a one-word name itself.
QString GetManualName(const QString& deviceName);
// The help-book registration file of a manual name (under the system root).
QString HelpBookRegistrationPath(const QString& manualName);
