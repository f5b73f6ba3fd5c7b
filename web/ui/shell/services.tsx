// Hands the service registry down the component tree. The app uses the composition root's own
// registry; component tests provide one built over a test host.
import { createContext, useContext } from "react";
import { appServices, type ServiceRegistry } from "../../infra/composition-root";

const ServicesContext = createContext<ServiceRegistry>(appServices);

export const ServicesProvider = ServicesContext.Provider;

/** The services of this page load; pages get theirs here instead of importing the root. */
export function useServices(): ServiceRegistry {
  return useContext(ServicesContext);
}
