#include "core/common/ServiceEndpoints.hpp"

#include "ScopedEnvironment.hpp"

#include <gtest/gtest.h>

using namespace qb;
using qb::test::ScopedEnvironment;

TEST(ServiceEndpoints, EnvironmentOverridesTheCompiledOrigin) {
    ScopedEnvironment environment;
    environment.set("QUILLABRENTA_BASE_URL", std::nullopt);
    EXPECT_EQ(endpoints::effectiveBaseURL(), endpoints::compiledProductionBaseURL);
    EXPECT_EQ(endpoints::effectiveBaseURL().rfind("https://", 0), 0u);
    environment.set("QUILLABRENTA_BASE_URL", "");
    EXPECT_EQ(endpoints::effectiveBaseURL(), endpoints::compiledProductionBaseURL);
    environment.set("QUILLABRENTA_BASE_URL", "https://127.0.0.1:8443");
    EXPECT_EQ(endpoints::effectiveBaseURL(), "https://127.0.0.1:8443");
}
