#pragma once
// The set-up record of a media session: the receiver's side ("local", completed by
// the set-up) or the sender's setup values ("remote").
#include "core/ovixcast2/cast2_channel_answer.h"

using MediaPortsRecord = Cast2ChannelAnswer;
