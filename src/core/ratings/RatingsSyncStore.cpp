/*
 * Instantiates the file store for the ratings file once, here, to match the extern declaration in
 * the header.
 */
#include "core/ratings/RatingsSyncStore.hpp"

namespace qb {

template class JsonFileStore<RatingsSyncFile>;

} // namespace qb
