// The common library: status codes, the codes shared by the libraries, string and file
// objects, threads, the named inter-process lock, the scan request and the image, option and
// transform records, and the environment probes.
#pragma once

#include <Brask/BraskExport.h>
#include <Brask/StatusCode.h>
#include <Brask/Codes.h>
#include <Brask/CMString.h>
#include <Brask/CMFile.h>
#include <Brask/CMThread.h>
#include <Brask/CMLock.h>
#include <Brask/SMScanParam.h>
#include <Brask/SMImageInfo.h>
#include <Brask/CMEnvironment.h>
