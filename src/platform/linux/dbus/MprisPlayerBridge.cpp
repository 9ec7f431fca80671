/*
 * Follows MPRIS media players on the user's session bus through sd-bus and turns what they report
 * into an ordered queue of deliveries (info, switched, restarted, quit) for the registered
 * callbacks. start() opens the bus, subscribes to owner changes of player names and then lists the
 * players already there. Each player that appears gets per-connection match rules and two
 * asynchronous GetAll requests: the root interface's answer yields a verdict through decide(), and
 * the Player interface's answer makes it known. At most one player is followed at a time: with a
 * preference set, a player whose name matches it; otherwise a playing player judged to be music.
 * Handlers only append to pending_, and flush() hands the queue over; pollRequest() and dispatch()
 * let an outside loop drive the connection.
 */
#include "platform/linux/dbus/MprisPlayerBridge.hpp"

#include "platform/linux/dbus/MprisPropertiesReader.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace qb {
namespace {

// Every MPRIS well-known name starts with this; isPlayerName and busNameFor both depend on it.
constexpr const char* busNamePrefix = "org.mpris.MediaPlayer2.";
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";

// arg0namespace lets through names equal to org.mpris.MediaPlayer2 or starting with it and a dot;
// isPlayerName then drops the bare name itself.
constexpr const char* ownerChangedMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0namespace='org.mpris.MediaPlayer2'";
// Signals of one player's connection only: anything else on the bus is never delivered to us.
std::string propertiesChangedMatch(const std::string& owner) {
    // The owner is pasted into the rule as it stands; watchOwner is only reached from
    // playerAppeared after isUniqueName has accepted it.
    return "type='signal',sender='" + owner +
           "',path='/org/mpris/MediaPlayer2',interface='org.freedesktop.DBus.Properties',"
           "member='PropertiesChanged',arg0='org.mpris.MediaPlayer2.Player'";
}

std::string seekedMatch(const std::string& owner) {
    return "type='signal',sender='" + owner +
           "',path='/org/mpris/MediaPlayer2',interface='org.mpris.MediaPlayer2.Player',"
           "member='Seeked'";
}

// Unique names as the bus hands them out (":1.42"); nothing else goes into a match rule.
bool isUniqueName(const std::string& name) {
    // Example: ":1.42" passes; ":" fails on size, "org.x" fails the colon test, and ":1'42" fails
    // on the quote.
    if (name.size() < 2 || name[0] != ':') return false;
    return std::all_of(name.begin() + 1, name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-';
    });
}

// Any program may claim player names; past this many the rest are not followed.
constexpr size_t maxPlayers = 32;

// A storm of signals must not keep the main thread in one dispatch for ever.
constexpr int messagesPerDispatch = 256;

// A seek this close to the start, long enough after the song began, starts it over.
constexpr int64_t restartPositionMicroseconds = 3'000'000;

// Example: "org.mpris.MediaPlayer2.vlc" is a player name; the bare prefix is not, because the name
// must be strictly longer.
bool isPlayerName(const std::string& name) {
    const size_t prefixLength = std::strlen(busNamePrefix);
    return name.size() > prefixLength && name.compare(0, prefixLength, busNamePrefix) == 0;
}

} // namespace

// An empty preference stays empty and means the default rule applies: follow a playing music
// player.
MprisPlayerBridge::MprisPlayerBridge(std::string preferredPlayer)
    : preferred_(busNameFor(preferredPlayer)) {}

MprisPlayerBridge::~MprisPlayerBridge() = default;

// An unset variable gives the empty string, so the default rule applies.
std::string MprisPlayerBridge::preferenceFromEnvironment() {
    const char* value = std::getenv(preferenceVariable);
    return value ? std::string(value) : std::string();
}

// Example: "vlc" becomes "org.mpris.MediaPlayer2.vlc"; a full player name is returned as it is.
std::string MprisPlayerBridge::busNameFor(const std::string& preference) {
    if (preference.empty() || isPlayerName(preference)) return preference;
    return busNamePrefix + preference;
}

// playerctld must match exactly; kdeconnect also matches its dotted suffixes through
// matchesPreference.
bool MprisPlayerBridge::isMirrorOrRemote(const std::string& busName) {
    return busName == std::string(busNamePrefix) + "playerctld" ||
           matchesPreference(busName, std::string(busNamePrefix) + "kdeconnect");
}

// Example: a preference ending in ".vlc" matches "….vlc" and "….vlc.instance7", but not "….vlcx",
// because the next character must be a dot.
bool MprisPlayerBridge::matchesPreference(const std::string& busName,
                                          const std::string& preferredBusName) {
    if (preferredBusName.empty()) return false;
    if (busName == preferredBusName) return true;
    return busName.size() > preferredBusName.size() &&
           busName.compare(0, preferredBusName.size(), preferredBusName) == 0 &&
           busName[preferredBusName.size()] == '.';
}

// Calling it again while connected does nothing; a failure leaves bus_ empty, so a later call
// starts over.
bool MprisPlayerBridge::start() {
    if (bus_) return true;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    bus_.reset(bus);
    // Subscribe before listing, so that no player can slip between the list and the signals.
    if (!subscribe()) {
        // The match slot is released before the bus it belongs to.
        ownerMatch_.reset();
        bus_.reset();
        return false;
    }
    // Listing comes after the subscription, so a player that appears in between is reported by the
    // signal; a duplicate report of the same owner is ignored.
    listPlayers();
    flush();
    return true;
}

bool MprisPlayerBridge::subscribe() {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match(bus_.get(), &slot, ownerChangedMatch, onNameOwnerChanged, this) < 0)
        return false;
    ownerMatch_.reset(slot);
    return true;
}

// Asynchronous, so a slow bus never holds up the main thread; the bus applies the rules before
// it hands over the state asked for next, so no change falls between the two.
void MprisPlayerBridge::watchOwner(const std::string& owner) {
    // operator[] creates the entry with a count of zero. Several player names can share one
    // connection, so the rules are added only for the first name, and later names just raise the
    // count.
    OwnerMatches& matches = ownerMatches_[owner];
    if (matches.players++ > 0) return;
    sd_bus_slot* slot = nullptr;
    // When adding a rule fails, its slot stays empty but the name is still counted, so
    // unwatchOwner stays balanced; erasing the entry releases both slots and with them the rules.
    if (sd_bus_add_match_async(bus_.get(), &slot, propertiesChangedMatch(owner).c_str(),
                               onPropertiesChanged, nullptr, this) >= 0)
        matches.properties.reset(slot);
    slot = nullptr;
    if (sd_bus_add_match_async(bus_.get(), &slot, seekedMatch(owner).c_str(), onSeeked, nullptr,
                               this) >= 0)
        matches.seeked.reset(slot);
}

void MprisPlayerBridge::unwatchOwner(const std::string& owner) {
    auto it = ownerMatches_.find(owner);
    // An owner that was never watched is ignored; the rules go only when the last of its names
    // leaves.
    if (it != ownerMatches_.end() && --it->second.players == 0) ownerMatches_.erase(it);
}

// These are blocking calls: ListNames once, then GetNameOwner for each player name; any failure
// just skips that name.
void MprisPlayerBridge::listPlayers() {
    sdbus::Error error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ListNames", error.get(), &raw, "") < 0)
        return;
    sdbus::Message reply(raw);
    std::vector<std::string> names;
    // A reply that is not an array of strings lists nothing.
    if (sd_bus_message_enter_container(reply.get(), SD_BUS_TYPE_ARRAY, "s") <= 0) return;
    const char* name = nullptr;
    while (sd_bus_message_read_basic(reply.get(), SD_BUS_TYPE_STRING, &name) > 0) {
        if (name && isPlayerName(name)) names.emplace_back(name);
    }
    // Sorted, so that with several players the choice does not depend on the bus's order.
    std::sort(names.begin(), names.end());
    for (const std::string& playerName : names) {
        sdbus::Error ownerError;
        sd_bus_message* ownerRaw = nullptr;
        if (sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "GetNameOwner", ownerError.get(), &ownerRaw,
                               "s", playerName.c_str()) < 0)
            continue; // gone meanwhile
        sdbus::Message ownerReply(ownerRaw);
        const char* owner = nullptr;
        if (sd_bus_message_read_basic(ownerReply.get(), SD_BUS_TYPE_STRING, &owner) > 0 && owner)
            playerAppeared(playerName, owner);
    }
}

// The signal carries the name, the old owner and the new owner; an empty old owner means newly
// claimed, and an empty new owner means released. When both are set, the name is handled as a
// vanish followed by an appearance.
int MprisPlayerBridge::onNameOwnerChanged(sd_bus_message* message, void* userdata,
                                          sd_bus_error* /*error*/) {
    auto* self = static_cast<MprisPlayerBridge*>(userdata);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    if (!name || !isPlayerName(name)) return 0;
    const std::string playerName = name;
    if (oldOwner && *oldOwner) self->playerVanished(playerName);
    if (newOwner && *newOwner) self->playerAppeared(playerName, newOwner);
    return 0;
}

void MprisPlayerBridge::playerAppeared(const std::string& name, const std::string& owner) {
    auto it = players_.find(name);
    if (it != players_.end()) {
        // The list and the signal can both announce the same owner.
        if (it->second->owner == owner) return;
        // A different owner is a different player: the old entry goes first, with its rules and
        // its pending requests.
        playerVanished(name);
    }
    // An owner that fails isUniqueName is never added, so it can never reach a match rule.
    if (!isUniqueName(owner)) return;
    // Past 32 players only a name matching the preference is still admitted. Example: with 32
    // tracked and no preference, every new name is dropped.
    if (players_.size() >= maxPlayers && !matchesPreference(name, preferred_)) return;
    watchOwner(owner);
    auto player = std::make_unique<Player>();
    player->bridge = this;
    player->name = name;
    player->owner = owner;
    // Arrival order; followNext picks the lowest, that is, the oldest followable player.
    player->order = nextOrder_++;
    // The reference is taken before the move; the unique_ptr keeps the address stable inside the
    // map, so the &player given to the async callbacks stays valid until erase.
    Player& added = *player;
    players_.emplace(name, std::move(player));
    // Both replies may arrive in either order. decide() considers the player only once it is
    // known, and a known player without a verdict is only followed under a preference, so
    // following can start only after both replies have arrived.
    requestDescription(added);
    requestState(added);
}

void MprisPlayerBridge::playerVanished(const std::string& name) {
    auto it = players_.find(name);
    if (it == players_.end()) return;
    const std::string owner = it->second->owner;
    // Erasing the player releases its pending request, so its answer is never delivered.
    players_.erase(it);
    // The owner was copied before erase, because the player's strings die with it.
    unwatchOwner(owner);
    // Only losing the followed player produces a quit and a new choice.
    if (followed_ != name) return;
    followed_.reset();
    // Quit is queued before followNext's info, so listeners see the end of one player before the
    // next one begins.
    pending_.push_back({Delivery::Kind::quit, {}});
    followNext();
}

void MprisPlayerBridge::requestState(Player& player) {
    sd_bus_slot* slot = nullptr;
    // Asked of the owner, not the name: an answer from a later owner would be a different player.
    if (sd_bus_call_method_async(bus_.get(), &slot, player.owner.c_str(), objectPath,
                                 "org.freedesktop.DBus.Properties", "GetAll", onGetAllReply,
                                 &player, "s", playerInterface) < 0)
        return;
    // The slot belongs to the player: destroying the player releases it and the reply is dropped.
    player.pendingGetAll.reset(slot);
}

void MprisPlayerBridge::requestDescription(Player& player) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_method_async(bus_.get(), &slot, player.owner.c_str(), objectPath,
                                 "org.freedesktop.DBus.Properties", "GetAll", onRootReply, &player,
                                 "s", rootInterface) < 0) {
        // When the request cannot even be sent, the verdict is made at once from empty properties,
        // so it rests on the bus name alone.
        decide(player, {});
        return;
    }
    player.pendingRoot.reset(slot);
}

int MprisPlayerBridge::onRootReply(sd_bus_message* message, void* userdata,
                                   sd_bus_error* /*error*/) {
    auto* player = static_cast<Player*>(userdata);
    // Released first, as in onGetAllReply.
    player->pendingRoot.reset();
    // A player that cannot say what it is is judged by its bus name alone.
    MprisRootProperties root;
    // On an error reply the properties stay empty; a parse failure also clears anything read
    // partway.
    if (!sd_bus_message_is_method_error(message, nullptr) &&
        MprisPropertiesReader::readRoot(message, root) < 0)
        root = {};
    player->bridge->decide(*player, root);
    return 0;
}

void MprisPlayerBridge::decide(Player& player, const MprisRootProperties& root) {
    player.root = root;
    // Mirrors and remotes are refused before the general rule is asked.
    if (isMirrorOrRemote(player.name)) {
        player.verdict =
            PlayerVerdict{false, "it mirrors another player or plays on another device"};
    } else {
        std::optional<DesktopEntryCategories> entry;
        // The desktop entry is looked up only when the player names one.
        if (root.desktopEntry) entry = entries_.categories(*root.desktopEntry);
        player.verdict = MusicPlayerRule::judge(player.name, root, entry);
    }
    // Until the first state reply nothing is considered; onGetAllReply will consider it through
    // stateChanged.
    if (player.known) consider(player);
}

int MprisPlayerBridge::onGetAllReply(sd_bus_message* message, void* userdata,
                                     sd_bus_error* /*error*/) {
    auto* player = static_cast<Player*>(userdata);
    // sd-bus holds the slot for the length of this call.
    player->pendingGetAll.reset();
    if (sd_bus_message_is_method_error(message, nullptr)) return 0;
    MprisPropertiesChange change;
    if (MprisPropertiesReader::read(message, change) < 0) return 0;
    // A copy of the previous metadata, so stateChanged can tell whether the item changed.
    const MprisMetadata before = player->state.metadata;
    player->state.apply(change);
    player->known = true;
    player->bridge->stateChanged(*player, before);
    return 0;
}

int MprisPlayerBridge::onSeeked(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<MprisPlayerBridge*>(userdata);
    const char* sender = sd_bus_message_get_sender(message);
    int64_t position = 0;
    if (!sender || sd_bus_message_read_basic(message, SD_BUS_TYPE_INT64, &position) < 0) return 0;
    Player* followed = self->followedState();
    // Only a seek of the followed player, sent by its own connection, to a position under 3 s
    // counts. Example: a seek to 1,500,000 µs can count as a restart, while a seek to 3,000,000 µs
    // never does.
    if (!followed || followed->owner != sender || position >= restartPositionMicroseconds) return 0;
    const auto now = std::chrono::steady_clock::now();
    // A seek within replayThreshold_ of the item's start is ignored; resetting itemSince makes a
    // second seek shortly afterwards ignored as well.
    if (now - followed->itemSince < self->replayThreshold_) return 0;
    followed->itemSince = now;
    self->pending_.push_back({Delivery::Kind::restarted, {}});
    return 0;
}

int MprisPlayerBridge::onPropertiesChanged(sd_bus_message* message, void* userdata,
                                           sd_bus_error* /*error*/) {
    auto* self = static_cast<MprisPlayerBridge*>(userdata);
    const char* sender = sd_bus_message_get_sender(message);
    if (!sender) return 0;
    // One connection may own several player names; the signal speaks for all of them. A
    // sender that owns none is not read at all.
    std::vector<Player*> targets;
    // The sender is a unique name and is compared with each player's owner.
    for (auto& [name, player] : self->players_)
        if (player->owner == sender) targets.push_back(player.get());
    if (targets.empty()) return 0;
    const char* interface = nullptr;
    if (sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &interface) < 0 || !interface ||
        std::strcmp(interface, playerInterface) != 0)
        return 0;
    MprisPropertiesChange change;
    if (MprisPropertiesReader::read(message, change) < 0) return 0;
    bool refetch = false;
    // The third argument lists invalidated properties; their new values are not in the signal, so
    // the whole state is asked for again.
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "s") > 0) {
        const char* invalidated = nullptr;
        while (sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &invalidated) > 0) {
            if (invalidated && (std::strcmp(invalidated, "PlaybackStatus") == 0 ||
                                std::strcmp(invalidated, "Metadata") == 0))
                refetch = true;
        }
    }
    for (Player* player : targets) {
        // The refetch happens even when the change itself announces nothing.
        if (refetch) self->requestState(*player);
        if (!change.statusAnnounced && !change.metadataAnnounced) continue;
        const MprisMetadata before = player->state.metadata;
        player->state.apply(change);
        player->known = true;
        self->stateChanged(*player, before);
    }
    return 0;
}

MprisPlayerBridge::Player* MprisPlayerBridge::followedState() {
    if (!followed_) return nullptr;
    auto it = players_.find(*followed_);
    return it == players_.end() ? nullptr : it->second.get();
}

void MprisPlayerBridge::stateChanged(Player& player, const MprisMetadata& before) {
    const auto now = std::chrono::steady_clock::now();
    // A new item only restarts the clock. When sameItem still holds but both track IDs are present
    // and differ, the followed player counts as restarted.
    if (!player.state.sameItem(before)) {
        player.itemSince = now;
    } else if (followed_ == player.name && before.trackID && player.state.metadata.trackID &&
               *before.trackID != *player.state.metadata.trackID) {
        player.itemSince = now;
        pending_.push_back({Delivery::Kind::restarted, {}});
    }
    // Each change of the followed player is passed on as info, even when only the status changed.
    if (followed_ == player.name) {
        pending_.push_back({Delivery::Kind::info, player.state.playerInfo()});
        // It stopped playing while another plays: that one is what the user listens to.
        if (!player.state.isPlaying() && preferred_.empty()) {
            for (const auto& [name, other] : players_) {
                if (other.get() != &player && shouldFollow(*other)) {
                    switchTo(*other);
                    break;
                }
            }
        }
        return;
    }
    // A player that is not followed may take over.
    consider(player);
}

// A player not followed may take over: when nobody is followed, or when the followed one does
// not play.
void MprisPlayerBridge::consider(Player& player) {
    // A player is considered only when it qualifies and is not already the followed one.
    if (followed_ == player.name || !shouldFollow(player)) return;
    if (!followed_) {
        followed_ = player.name;
        pending_.push_back({Delivery::Kind::info, player.state.playerInfo()});
        return;
    }
    const Player* current = followedState();
    // With a preference set, the player that is followed stays followed; only the default rule
    // switches away from a player that does not play.
    if (preferred_.empty() && (!current || !current->state.isPlaying())) switchTo(player);
}

// Listeners get, in order: quit, switched, then the new player's info.
void MprisPlayerBridge::switchTo(const Player& player) {
    leaveFollowed();
    pending_.push_back({Delivery::Kind::switched, {}});
    followed_ = player.name;
    pending_.push_back({Delivery::Kind::info, player.state.playerInfo()});
}

// Under a preference only the name counts, not the playing state or the verdict; a player whose
// state is unknown is never followed.
bool MprisPlayerBridge::shouldFollow(const Player& player) const {
    if (!player.known) return false;
    if (!preferred_.empty()) return matchesPreference(player.name, preferred_);
    return isMusicPlayer(player) && player.state.isPlaying();
}

bool MprisPlayerBridge::isMusicPlayer(const Player& player) {
    return player.verdict && player.verdict->music;
}

void MprisPlayerBridge::followNext() {
    const Player* next = nullptr;
    for (const auto& [name, player] : players_) {
        if (!shouldFollow(*player)) continue;
        if (!next || player->order < next->order) next = player.get();
    }
    if (!next) return;
    followed_ = next->name;
    pending_.push_back({Delivery::Kind::info, next->state.playerInfo()});
}

void MprisPlayerBridge::leaveFollowed() {
    if (!followed_) return;
    followed_.reset();
    pending_.push_back({Delivery::Kind::quit, {}});
}

// follow("") returns to the default rule. Example: a browser followed because it was named is kept
// only if its verdict says music; otherwise it is left and the oldest qualifying player is taken.
void MprisPlayerBridge::follow(const std::string& preferredPlayer) {
    preferred_ = busNameFor(preferredPlayer);
    // Back to the default rule, a browser followed on request is left.
    const Player* current = followedState();
    const bool keep =
        current && (preferred_.empty() ? isMusicPlayer(*current)
                                       : matchesPreference(current->name, preferred_));
    if (!keep) {
        leaveFollowed();
        followNext();
    }
    flush();
}

// Counts players for which both the state and the verdict have arrived.
size_t MprisPlayerBridge::knownPlayers() const {
    return static_cast<size_t>(
        std::count_if(players_.begin(), players_.end(), [](const auto& entry) {
            return entry.second->known && entry.second->verdict;
        }));
}

// Under a preference the standing comes from the name match; otherwise it comes from the verdict.
// A player without a verdict keeps the standing PlayerChoice starts with.
std::vector<PlayerChoice> MprisPlayerBridge::playerChoices() const {
    using Standing = PlayerChoice::Standing;
    std::vector<PlayerChoice> choices;
    for (const auto& [name, player] : players_) {
        PlayerChoice choice;
        choice.busName = name;
        choice.identity = player->root.identity.value_or("");
        choice.desktopEntry = player->root.desktopEntry.value_or("");
        const bool followed = followed_ == name;
        if (!preferred_.empty()) {
            const bool preferred = matchesPreference(name, preferred_);
            choice.standing = followed    ? Standing::followed
                              : preferred ? Standing::notFollowed
                                          : Standing::leftOut;
            choice.reason = std::string(preferenceVariable) +
                            (preferred ? " names it" : " names another player");
        } else if (!player->verdict) {
            choice.reason = "its answer has not arrived";
        } else {
            choice.standing = followed                 ? Standing::followed
                              : player->verdict->music ? Standing::notFollowed
                                                       : Standing::leftOut;
            choice.reason = player->verdict->reason;
        }
        choices.push_back(std::move(choice));
    }
    return choices;
}

// True while some player is followed, whether or not it is playing.
bool MprisPlayerBridge::isPlayerRunning() {
    return followed_.has_value();
}

PollRequest MprisPlayerBridge::pollRequest() {
    PollRequest request;
    // Without a bus the request is returned as default-constructed.
    if (!bus_) return request;
    request.fd = sd_bus_get_fd(bus_.get());
    const int events = sd_bus_get_events(bus_.get());
    // A negative (error) result becomes no events.
    request.events = static_cast<short>(events > 0 ? events : 0);
    uint64_t timeout = 0;
    // UINT64_MAX means no timeout, and then the deadline stays unset.
    if (sd_bus_get_timeout(bus_.get(), &timeout) > 0 && timeout != UINT64_MAX) {
        // sd-bus times are CLOCK_MONOTONIC microseconds, the steady clock here.
        request.deadline = std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::microseconds(timeout)));
    }
    return request;
}

void MprisPlayerBridge::dispatch() {
    // At most 256 messages per call; the loop also stops once connectionLost has cleared bus_.
    for (int i = 0; bus_ && i < messagesPerDispatch; ++i) {
        const int r = sd_bus_process(bus_.get(), nullptr);
        // Delivered after every message, so each callback sees the state that message left.
        flush();
        if (r < 0) {
            connectionLost();
            break;
        }
        // Zero means nothing more is queued on the connection.
        if (r == 0) break;
    }
    // This catches deliveries left by the paths that leave the loop early.
    flush();
}

// The connection is gone and so is every player; start() can be called again because bus_ is now
// empty.
void MprisPlayerBridge::connectionLost() {
    // Nothing can be heard any more: the followed player counts as gone.
    players_.clear();
    ownerMatches_.clear();
    // Every slot is released before the bus.
    ownerMatch_.reset();
    bus_.reset();
    leaveFollowed();
    flush();
}

void MprisPlayerBridge::flush() {
    // A callback may call follow(), which delivers through this same queue.
    if (flushing_) return;
    flushing_ = true;
    // A copy is taken and the size is read again on each turn: a callback may append deliveries
    // (through follow()), and those are handed over in this same pass.
    for (size_t i = 0; i < pending_.size(); ++i) {
        const Delivery delivery = pending_[i];
        switch (delivery.kind) {
        case Delivery::Kind::quit:
            if (onPlayerQuit_) onPlayerQuit_(playerIdentifier);
            break;
        case Delivery::Kind::switched:
            if (onSwitched_) onSwitched_();
            break;
        case Delivery::Kind::restarted:
            if (onRestarted_) onRestarted_();
            break;
        case Delivery::Kind::info:
            if (onPlayerInfo_) onPlayerInfo_(delivery.info);
            break;
        }
    }
    // Cleared only after the loop, so nothing appended during delivery is lost.
    pending_.clear();
    flushing_ = false;
}

} // namespace qb
