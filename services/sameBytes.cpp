// Two files compared byte for byte where the line comparison has not compared them so already.
#include "services/sameBytes.h"

#include "services/channelBytes.h"

namespace {

constexpr uint32_t toTheEnd = 0xFFFFFFFF;

#ifndef HALVO_ONE_SEGMENT
// A few stretches are kept apart; past them, a new one joins the last, with the bytes between.
constexpr uint16_t mostStretches = 8;

struct Stretch {
    uint32_t from;
    uint32_t to;
};

// The account of one pair of channels, as they were opened.
struct Account {
    int16_t first = 0;
    int16_t second = 0;
    uint16_t firstOpening = 0;
    uint16_t secondOpening = 0;
    uint32_t inStepTo = 0;
    Stretch open[mostStretches];  // passed in step, not compared
    uint16_t openCount = 0;
};

Account account;

bool accountOf(int16_t first, int16_t second) {
    return account.first == first && account.second == second && account.firstOpening == channelOpening(first) &&
           account.secondOpening == channelOpening(second);
}
#endif

}  // namespace

#ifndef HALVO_ONE_SEGMENT
void passedInStep(int16_t first, int16_t second, uint32_t to, bool compared) {
    if (!accountOf(first, second)) {
        account = Account{first, second, channelOpening(first), channelOpening(second), 0, {}, 0};
    }
    if (!compared) {
        Stretch* const last = account.openCount > 0 ? &account.open[account.openCount - 1] : nullptr;
        if (last != nullptr && (last->to == account.inStepTo || account.openCount == mostStretches)) {
            last->to = to;
        } else {
            account.open[account.openCount++] = Stretch{account.inStepTo, to};
        }
    }
    account.inStepTo = to;
}

uint32_t sameBytesTo(int16_t first, int16_t second) { return accountOf(first, second) ? account.inStepTo : 0; }
#else
// HALVO.COM keeps no account: its small line-holding area keeps many lines as strings, and every
// byte of code it spares is one more of the string space. It compares every byte again.
uint32_t sameBytesTo(int16_t, int16_t) { return 0; }
#endif

// Where the machine still holds those bytes, moving back to them reads nothing again.
bool sameByteRoutines::sameBytes(int16_t first, int16_t second) {
    if (isDeviceChannel(first) || isDeviceChannel(second)) return true;
#ifndef HALVO_ONE_SEGMENT
    if (accountOf(first, second)) {
        for (uint16_t i = 0; i < account.openCount; ++i) {
            if (!sameFileBytes(first, second, account.open[i].from, account.open[i].to)) return false;
        }
    }
#endif
    return sameFileBytes(first, second, sameBytesTo(first, second), toTheEnd);
}
