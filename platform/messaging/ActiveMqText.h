// The body of a SEND frame that ActiveMQ turns into a JMS TextMessage (amq-msg-type:text).
//
// ActiveMQ keeps the frame's octets as the message's text, and its JMS client reads that text as
// Java's modified UTF-8, in which a character beyond U+FFFF is two surrogates of three octets
// each; a four-octet UTF-8 sequence makes the consumer fail (UTFDataFormatException). The sender
// therefore writes each such character as its surrogate pair (CESU-8); a JMS consumer then gets
// the very string that was sent. Everything else, invalid octets included, is left unchanged.
#pragma once

#include <string>

namespace lumo::messaging {

// `utf8` with every four-octet sequence rewritten as two three-octet surrogates.
std::string toActiveMqText(std::string utf8);

}  // namespace lumo::messaging
