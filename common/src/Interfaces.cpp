// Out-of-line destructors: the interfaces' type information and virtual tables live here.
#include <Brask/Brask.h>

ICMSTR_CLASS::~ICMSTR_CLASS() = default;
ICMFILE_CLASS::~ICMFILE_CLASS() = default;
ICMLOCK_CLASS::~ICMLOCK_CLASS() = default;
ISM_SCAN_PARAM::~ISM_SCAN_PARAM() = default;
ISM_IMAGE_INFO::~ISM_IMAGE_INFO() = default;
ISM_OPTION_INFO::~ISM_OPTION_INFO() = default;
ISM_XFORM_INFO::~ISM_XFORM_INFO() = default;
