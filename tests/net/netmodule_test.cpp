#include <gtest/gtest.h>

#include "h3netmodule.h"
#include "net/netrecords.h"

extern "C" size_t netmodule_CLayout(int which);

// The engine's records are the modules' records: a C module and the engine agree on every size.
TEST(NetModuleHeader, CAndTheEngineAgreeOnTheRecords) {
    const size_t engine[] = {sizeof(NetPlayer),
                             sizeof(NetGame),
                             sizeof(GameEventRecord),
                             sizeof(GameInfoRecord),
                             sizeof(GameListEntry),
                             sizeof(ScorePlayerList),
                             offsetof(NetGame, difficulty),
                             offsetof(NetPlayer, packetLoss),
                             offsetof(GameEventRecord, data),
                             511 + 238};
    for (int i = 0; i < static_cast<int>(std::size(engine)); i++)
        EXPECT_EQ(netmodule_CLayout(i), engine[i]) << i;
    EXPECT_EQ(sizeof(MultiContext{}.players), sizeof(NetPlayer) * H3_MAX_NET_PLAYERS);
}
