// Ordered certificate chains (end certificate first) and the common ancestor of certificate storages.
#pragma once

#include <memory>
#include <vector>

#include "signing/pki/x509_certificate.h"

namespace vr {

class TVrX509CertificateChain : public TVrComponent {
public:
    explicit TVrX509CertificateChain(TVrComponent* Owner = nullptr);
    ~TVrX509CertificateChain() override;

    // False for nothing, or when Certificate's subject is not the issuer of the last certificate.
    bool Add(const TVrX509Certificate* Certificate);
    // Appends a clone with private key whose Chain is this chain; answers its index.
    int32_t DoAdd(const TVrX509Certificate* Certificate);
    TVrX509Certificate* GetCertificate(int32_t Index) const;
    TVrX509Certificate* Certificates(int32_t Index) const { return GetCertificate(Index); }
    int32_t Count() const { return static_cast<int32_t>(FCertificates.size()); }
    bool GetComplete() const;
    bool Complete() const { return GetComplete(); }

    // A ValidityMoment of 0 means now (UTC, as certificate times are).
    TSgCertificateValidity Validate(TSgCertificateValidityReason& Reason, TDateTime ValidityMoment = 0);
    TSgCertificateValidity Validate(TSgCertificateValidityReason& Reason, bool CheckCACertDates,
                                    TDateTime ValidityMoment);

private:
    std::vector<std::unique_ptr<TVrX509Certificate>> FCertificates;
};

class TVrBaseCertStorage : public TVrComponent {
public:
    using TVrComponent::TVrComponent;
    static void AddToChain(TVrX509CertificateChain* Chain, const TVrX509Certificate* Certificate);
};

}  // namespace vr
