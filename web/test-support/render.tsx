// Renders components with the services of a real test host, exactly as the page builds them.
import { render, type RenderResult } from "@testing-library/react";
import type { ReactElement } from "react";
import type { Invoke } from "../infra/bridge";
import { createServiceRegistry, type ServiceRegistry } from "../infra/composition-root";
import { ServicesProvider } from "../ui/shell/services";
import { hostPerFile, type HostOptions } from "./host";

/**
 * Starts one wrenmoor-serve for the enclosing file (or describe block) and gives a fresh service
 * registry over it each time it is called, so every rendered tree builds its own services. `wrap`
 * may stand between the services and the host, to hold or watch a command. `options` start the
 * host (for example against a fake OpenAI server).
 */
export function servicesPerFile(
  options?: HostOptions | (() => HostOptions),
): (wrap?: (invoke: Invoke) => Invoke) => ServiceRegistry {
  const host = hostPerFile(options);
  return (wrap = (invoke) => invoke) => createServiceRegistry(wrap(host().invoke));
}

export function renderWithServices(ui: ReactElement, services: ServiceRegistry): RenderResult {
  return render(<ServicesProvider value={services}>{ui}</ServicesProvider>);
}
