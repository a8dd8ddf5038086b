// The job services port: how the merge and rollback engines lock the real folders they write,
// report a job's outcome and closing, and wait between attempts of a file operation.
#pragma once

#include <string>
#include <vector>

#include "tesku_revue/ports.hpp"
#include "tesku_service/service/service.hpp"

namespace tesku_service::service {

class ServicesDuTravail final : public tesku_revue::ports::ServicesTravail {
  public:
    ServicesDuTravail(Service& service, std::string travail)
        : service_(service), travail_(std::move(travail)) {}

    bool verrouiller(const std::string& racine, tesku_revue::fusion::GenrePlan genre) override;
    void deverrouiller(const std::string& racine) override;
    void signaler_issue(const std::string& travail, tesku_revue::fusion::Issue issue) override;
    void signaler_clos(const std::string& travail) override;
    void attendre_ms(std::uint64_t ms) override;

    [[nodiscard]] bool clos() const { return clos_; }
    [[nodiscard]] const std::vector<std::string>& erreurs() const { return erreurs_; }

  private:
    Service& service_;
    std::string travail_;
    std::vector<std::string> erreurs_;
    bool clos_ = false;
};

// The versions that the stored plans may write back, by plan id.
[[nodiscard]] reel::VersionsDePlans versions_des_plans(adaptateurs::DepotPlansScelles& depot);

}  // namespace tesku_service::service
