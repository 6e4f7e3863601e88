// Boost.URL's compiled part, built once for every library that parses URLs.
#include <boost/url/src.hpp>
