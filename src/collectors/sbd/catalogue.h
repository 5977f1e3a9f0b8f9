// The sbd collector's catalogue: SBD's configuration, its devices and their
// slots, and the kernel's watchdogs, one row each in catalogue.cpp.
#pragma once

#include "collector_kit/catalogue.h"
#include "exposition/desc.h"

namespace corvane::collectors::sbd {

struct SbdDescs {
  exposition::DescPtr configuredDevices;
  exposition::DescPtr watchdogTimeout;
  exposition::DescPtr deviceReadable;
  exposition::DescPtr deviceHeaderValid;
  exposition::DescPtr deviceWatchdogTimeout;
  exposition::DescPtr deviceMsgwaitTimeout;
  exposition::DescPtr deviceAllocateTimeout;
  exposition::DescPtr deviceLoopTimeout;
  exposition::DescPtr deviceSlots;
  exposition::DescPtr deviceSlotsAllocated;
  exposition::DescPtr slotMessage;
  exposition::DescPtr configInfo;
  exposition::DescPtr kernelWatchdogTimeout;
  exposition::DescPtr kernelWatchdogInfo;
  exposition::DescPtr kernelWatchdogSelected;
};

// Built on first use.
const kit::DeclaredFamilies<SbdDescs>& sbdFamilies();

}  // namespace corvane::collectors::sbd
