import { createContext, useCallback, useContext, useState, useSyncExternalStore, type ReactNode } from "react";
import { AgentAvailabilityService, type AgentAvailability, type AvailabilityMap } from "./agentAvailability";
import { getAgentLaunchCommand, getCheckableAgentTypes, type AgentType } from "./agentTypeRegistry";

const AgentAvailabilityContext = createContext<AgentAvailabilityService | null>(null);

export function AgentAvailabilityProvider({ children }: { children: ReactNode }) {
  const [service] = useState(() => new AgentAvailabilityService());
  return <AgentAvailabilityContext.Provider value={service}>{children}</AgentAvailabilityContext.Provider>;
}

export function useAgentAvailability(): AgentAvailabilityService {
  const service = useContext(AgentAvailabilityContext);
  if (!service) throw new Error("useAgentAvailability must be used within an AgentAvailabilityProvider");
  return service;
}

export interface AgentTypeAvailability {
  availabilityMap: AvailabilityMap;
  getAvailability: (type: AgentType) => AgentAvailability;
  checkAllAgentTypes: () => Promise<void>;
}

/** The availability service as render state: components re-render whenever a type's availability changes. */
export function useAgentTypeAvailability(): AgentTypeAvailability {
  const service = useAgentAvailability();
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
