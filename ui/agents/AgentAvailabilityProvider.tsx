import { createContext, useCallback, useContext, useState, useSyncExternalStore, type ReactNode } from "react";
import { AgentAvailabilityService, type AgentAvailability, type AvailabilityMap } from "./agentAvailability";
import { getAgentLaunchCommand, getCheckableAgentTypes, type AgentType } from "./agentTypeRegistry";

// One service per machine: this one, and each ssh host asked about.
type ServiceFor = (host?: string) => AgentAvailabilityService;

const AgentAvailabilityContext = createContext<ServiceFor | null>(null);

export function AgentAvailabilityProvider({ children }: { children: ReactNode }) {
  const [serviceFor] = useState<ServiceFor>(() => {
    const services = new Map<string, AgentAvailabilityService>();
    return (host = "") => {
      let service = services.get(host);
      if (!service) services.set(host, (service = new AgentAvailabilityService(host || undefined)));
      return service;
    };
  });
  return <AgentAvailabilityContext.Provider value={serviceFor}>{children}</AgentAvailabilityContext.Provider>;
}

export function useAgentAvailability(host?: string): AgentAvailabilityService {
  const serviceFor = useContext(AgentAvailabilityContext);
  if (!serviceFor) throw new Error("useAgentAvailability must be used within an AgentAvailabilityProvider");
  return serviceFor(host);
}

export interface AgentTypeAvailability {
  availabilityMap: AvailabilityMap;
  getAvailability: (type: AgentType) => AgentAvailability;
  checkAllAgentTypes: () => Promise<void>;
}

/** The availability service as render state: components re-render whenever a type's availability changes. */
export function useAgentTypeAvailability(host?: string): AgentTypeAvailability {
  const service = useAgentAvailability(host);
  const availabilityMap = useSyncExternalStore(service.subscribe, service.getSnapshot);

  const getAvailability = useCallback(
    (type: AgentType): AgentAvailability =>
      getAgentLaunchCommand(type) === undefined ? "available" : (availabilityMap[type] ?? "unknown"),
    [availabilityMap],
  );

  const checkAllAgentTypes = useCallback(async () => {
    await Promise.all(getCheckableAgentTypes().map(service.checkAvailability));
  }, [service]);

  return { availabilityMap, getAvailability, checkAllAgentTypes };
}
